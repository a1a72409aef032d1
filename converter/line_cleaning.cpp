// The clean-up's rules on text: a line at a time, and many whole lines at once by bit masks.
//
// By masks, a blank is kept when it is the last of its run, the run does not start its line, and
// neither a comma nor the line's end follows it; every other blank is dropped, and every other
// byte, CR LF included, is kept. That is the rules' result: one blank for each inner run, unless
// a comma follows, and none at either end.
#include "converter/line_cleaning.h"

#include <cstring>

// Every x86-64 processor has SSE2, and the run needs the x87 unit of one already.
#include <emmintrin.h>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the first character of a word is the low byte of its first load");

namespace {

constexpr std::size_t word_size = 64;
// The kept runs move 16 bytes at a time, within the room beyond the lines and the output.
constexpr std::size_t move_size = 16;

std::uint64_t bits_below(std::size_t count) {
    return count < word_size ? (std::uint64_t{1} << count) - 1 : ~std::uint64_t{0};
}

// Bit i stands for character i of a word of 64.
struct WordBits {
    std::uint64_t blank = 0;
    std::uint64_t stop = 0; // a comma or CR: a blank before it goes
    std::uint64_t line_feed = 0;
};

std::uint64_t bits_set(__m128i matches, std::size_t shift) {
    return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(matches))} << shift;
}

WordBits bits_of_word(const char* data) {
    WordBits bits;
    for (std::size_t i = 0; i < word_size; i += 16) {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        bits.blank |= bits_set(_mm_cmpeq_epi8(chars, _mm_set1_epi8(' ')), i);
        bits.stop |= bits_set(_mm_or_si128(_mm_cmpeq_epi8(chars, _mm_set1_epi8(',')),
                                           _mm_cmpeq_epi8(chars, _mm_set1_epi8('\r'))),
                              i);
        bits.line_feed |= bits_set(_mm_cmpeq_epi8(chars, _mm_set1_epi8('\n')), i);
    }
    return bits;
}

} // namespace

std::string_view clean_segment(LineSoFar& line, std::string_view segment, std::vector<char>& kept) {
    if (kept.size() < segment.size() + 1)
        kept.resize(segment.size() + 1);
    std::size_t length = 0;
    for (const char c : segment) {
        if (c == ' ') {
            line.blank_waits = true;
            continue;
        }
        // One blank stands for the run before c, unless the line starts there or c is a comma.
        if (line.blank_waits && line.has_kept && c != ',')
            kept[length++] = ' ';
        kept[length++] = c;
        line.has_kept = true;
        line.blank_waits = false;
    }
    return {kept.data(), length};
}

std::size_t clean_plain_lines(std::string_view lines, char* out, std::vector<std::uint32_t>& ends) {
    static_assert(plain_lines_overrun == move_size - 1, "a move writes 15 bytes past its run");
    if (ends.size() < lines.size() / 2) // every line ends in 2 bytes
        ends.resize(lines.size() / 2);
    std::size_t length = 0;
    std::size_t count = 0;
    // What a word hands to the next: its last byte is a line feed, so the next starts a line
    // (the first word starts one); a run of blanks that starts a line reaches its last byte.
    std::uint64_t line_start_in = 1;
    std::uint64_t leading_in = 0;
    for (std::size_t w = 0; w < lines.size(); w += word_size) {
        const char* data = lines.data() + w;
        const std::uint64_t inside = bits_below(lines.size() - w);
        const WordBits bits = bits_of_word(data);
        const std::uint64_t blank = bits.blank & inside;
        const std::uint64_t line_feed = bits.line_feed & inside;
        // The runs of blanks that start a line: adding its first bit to a run carries through it
        // and clears it. A run that reaches the word's end carries into the next word.
        const std::uint64_t starts = blank & ((line_feed << 1) | line_start_in);
        const std::uint64_t leading = blank & ~(blank + starts + leading_in);
        leading_in = leading >> (word_size - 1);
        line_start_in = line_feed >> (word_size - 1);
        // The byte after the word follows a blank at its end; the lines end in a line feed, so
        // that byte is one of theirs whenever the word ends in a blank.
        const char next = data[word_size];
        const std::uint64_t next_is_blank = next == ' ';
        const std::uint64_t next_stops = next == ',' || next == '\r';
        const std::uint64_t run_ends = blank & ~((blank >> 1) | (next_is_blank << (word_size - 1)));
        const std::uint64_t before_stop = (bits.stop >> 1) | (next_stops << (word_size - 1));
        const std::uint64_t kept_blanks = run_ends & ~leading & ~before_stop;
        std::uint64_t keep = inside & ~(blank & ~kept_blanks);

        // The kept runs, one move each, and more for a run longer than a move; a move may read
        // and write up to 15 bytes past its run, which the room beyond and the next run take.
        while (keep != 0) {
            // Adding the lowest bit carries through the lowest run of ones and clears it.
            const std::uint64_t after_run = keep & (keep + (keep & (0 - keep)));
            const std::uint64_t run = keep ^ after_run;
            const std::size_t start = static_cast<std::size_t>(__builtin_ctzll(run));
            const std::size_t end = word_size - static_cast<std::size_t>(__builtin_clzll(run));
            std::memcpy(out + length, data + start, move_size);
            for (std::size_t i = start + move_size; i < end; i += move_size)
                std::memcpy(out + length + (i - start), data + i, move_size);
            for (std::uint64_t line_ends = line_feed & run; line_ends != 0;
                 line_ends &= line_ends - 1) {
                const std::size_t at = static_cast<std::size_t>(__builtin_ctzll(line_ends));
                ends[count++] = static_cast<std::uint32_t>(length + (at - start) + 1);
            }
            length += end - start;
            keep = after_run;
        }
    }
    return count;
}
