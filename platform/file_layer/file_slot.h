// The slot of an open file and what the file layer's own modules share of it: the modes, the
// pending writes and the rule of their room, the rounding of the usual position. Types and
// helpers that call nothing, so that every module of the layer may include it; the layer's
// callers see it through file_access.h.
#pragma once

#include <cstddef>
#include <cstdint>

enum class FileMode { ByteAccess, TextWriter, TextReader };

// The buffers of one open file (file_buffers.h), owned by the table of open files.
struct FileBuffers;

// 256 KiB of text lines or STL facets per write call.
inline constexpr std::size_t write_buffer_size = 256 * 1024;

// The bytes written to an open slot and not yet in its file: size of them, which belong at
// offset start, in a buffer of write_buffer_size. Part of the slot's buffers; the slot points
// at it so that the short path of the writes can be inline.
struct PendingWrites {
    std::uint8_t* bytes = nullptr; // null until the first write
    std::size_t size = 0;
    std::uint64_t start = 0;
    bool after_reads = false; // the slot has read blocks, which a write may have to drop
};

// One file while it is in use. The caller owns the slot; the table of open files knows every
// open slot so that close_all_files can reach it. A slot is not copied while it is open.
struct FileSlot {
    bool is_open = false;
    FileMode mode = FileMode::ByteAccess;
    bool may_read = false;
    bool may_write = false;
    std::uint64_t position = 0; // 0-based offset of the next text read or write
    bool end_mark = false;      // text reader: the byte at position was missing or 26
    int fd = -1;
    FileBuffers* file = nullptr;
    PendingWrites* pending = nullptr;

    // The read block of the last value read from a byte-access slot that the windows did not
    // answer: window_length bytes of the file from offset window_start on, which the inline
    // short path of the value reads takes. Empty while the slot has bytes not yet in the file,
    // and whenever the block may change.
    const std::uint8_t* window = nullptr;
    std::uint64_t window_start = 0;
    std::uint64_t window_length = 0;
    // The window before it, which the short path takes as well: a face's record and the vertex
    // rows of its facet lie in different blocks, and with one window each face missed twice.
    // A window_length of 0 empties it too, so that the file layer empties both with one store.
    const std::uint8_t* other_window = nullptr;
    std::uint64_t other_window_start = 0;
    std::uint64_t other_window_length = 0;

    FileSlot() = default;
    FileSlot(const FileSlot&) = delete;
    FileSlot& operator=(const FileSlot&) = delete;
    ~FileSlot(); // closes the slot when it is still open, so the table never keeps a lost slot
};

// A caller may look at this many bytes after a line that the text reader gives (TextLine) or
// after the plain lines ahead, though they are no part of it: so a line can be taken 64
// characters at a time.
inline constexpr std::size_t line_look_ahead = 64;

// The usual position: a whole number from 1 on, which rounds to itself; gives its 0-based offset.
// False for any other, which the file layer rounds or refuses.
inline bool whole_offset(double position, std::uint64_t& offset) {
    if (!(position >= 1.0 && position < 0x1p63))
        return false;
    offset = static_cast<std::uint64_t>(position) - 1;
    return static_cast<double>(offset + 1) == position;
}

// The short path of every write, the inline ones below and write_at's: size bytes at offset go
// right after the pending bytes when they continue them and fit beside them, so that no system
// call is made and nothing can fail. Null otherwise.
inline std::uint8_t* room_after_pending(const PendingWrites& pending, std::uint64_t offset,
                                        std::size_t size) {
    if (pending.size == 0 || offset != pending.start + pending.size ||
        size > write_buffer_size - pending.size)
        return nullptr;
    return pending.bytes + pending.size;
}
