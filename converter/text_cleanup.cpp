// The clean-up pass: a temporary text copied line by line into its final file, every line cleaned
// by the rules of line_cleaning.h.
//
// Twelve million lines pass here for a mesh of two million triangles, nearly all of them ended by
// CR LF, lying whole in the reader's block, and with room in the writer's buffer. Such lines need
// no system call, so no step of theirs can fail: a block of them is cleaned at once by masks,
// straight into the writer's buffer, and taken as written one line at a time, each line's step
// check after it. Every other line takes the steps one at a time: the line across the end of a
// block, one that may not fit in the writer's buffer (its write hands the buffer over, with its
// own failure and step), one with a line end other than CR LF.
//
// A line of any length reaches the final file whole, yet only a segment of it is held at a time
// (longest_line_segment characters): the rules carry across its segments.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "converter/line_cleaning.h"
#include "converter/stages.h"
#include "platform/console/console.h"
#include "platform/file_layer/failure.h"
#include "platform/file_layer/file_access.h"

namespace {

// The plain lines ahead that fit in the writer's buffer as they stand, with the bytes that the
// cleaning writes past them: cleaned in place there, and taken as written one by one, as the
// short path of write_text_items would write them, where nothing can fail. So the check after a
// line acts only on an end request, which ends the run with that line the last in the file.
// step is the check of a write.
void clean_lines_in_block(RunState& run, FileSlot& reader, FileSlot& writer,
                          std::vector<std::uint32_t>& ends, int step) {
    const TextRoom room = text_room(writer);
    if (room.size <= plain_lines_overrun)
        return;
    const std::string_view lines =
        plain_lines_ahead(reader, run.line_buffer, room.size - plain_lines_overrun);
    if (lines.empty())
        return;
    const std::size_t line_count = clean_plain_lines(lines, room.bytes, ends);
    std::size_t start = 0;
    for (std::size_t i = 0; i < line_count; ++i) {
        take_text_room(writer, ends[i] - start);
        check_step(step);
        start = ends[i];
    }
    // The last of them is the line read last, which a failed read of the next leaves in place.
    take_plain_lines(reader, lines.size(), run.line_buffer);
}

// The reader keeps the line only while it is open, and the next pass starts with this pass's
// last line in the buffer: a failed first read leaves it there. So the line moves to the run's
// own copy before the close, with the room a reader gives beyond it.
void keep_line_buffer(RunState& run) {
    const TextLine line = run.line_buffer;
    if (line.chars == run.line_buffer_copy.data())
        return; // no line was read since the last pass
    run.line_buffer_copy.resize(line.length + line_look_ahead);
    if (line.length != 0)
        std::memcpy(run.line_buffer_copy.data(), line.chars, line.length);
    run.line_buffer = {run.line_buffer_copy.data(), line.length, false};
}

} // namespace

// The steps are those of the call: the VRML text's or the Inventor text's.
void clean_up_text_file(RunState& run, const std::string& temp_name, const std::string& final_name,
                        const CleanUpSteps& call_steps) {
    // A copy of the call's table in this frame: the checks of every line, which rarely need
    // their numbers, cost fewer instructions than through the caller's reference.
    const CleanUpSteps steps = call_steps;
    FileSlot reader;
    FileSlot writer;
    open_text_reader(reader, temp_name);
    check_step(steps.open_reader);
    open_text_writer(writer, final_name);
    check_step(steps.open_writer);

    std::vector<std::uint32_t> line_ends;
    std::vector<char> kept;
    for (;;) {
        // Cycles of lines that cannot fail, then one of the steps one at a time.
        clean_lines_in_block(run, reader, writer, line_ends, steps.write_line);
        check_step(steps.begin_cycle);
        // Steps 627 to 647 take one segment of the line at a time; nearly every line is one
        // segment.
        LineSoFar so_far;
        do {
            read_text_line(reader, run.line_buffer);
            check_step(steps.read_line);
            // The steps from taking the line to dropping the blanks before commas are one pass
            // over it, which cannot fail; their checks follow it in their order.
            const std::string_view text =
                clean_segment(so_far, {run.line_buffer.chars, run.line_buffer.length}, kept);
            check_step(steps.take_line);
            check_step(steps.trim);
            check_step(steps.collapse_blanks);
            check_step(steps.trim_again);
            check_step(steps.drop_blanks_before_commas);
            // The line end comes after the last segment; a failed read leaves no segment to follow.
            write_text_items(writer, {text},
                             run.line_buffer.continues ? EndLine::No : EndLine::Yes);
            check_step(steps.write_line);
        } while (run.line_buffer.continues);
        // Only an end test that answers no starts another cycle; a failed one ends them.
        const bool another_cycle = !at_end_of_file(reader) && !failure_pending();
        check_step(steps.test_end);
        if (!another_cycle)
            break;
    }
    keep_line_buffer(run);
    close_file(reader);
    check_step(steps.close_reader);
    close_file(writer);
    check_step(steps.close_writer);
}
