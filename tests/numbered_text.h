// A temporary text of numbered lines for the clean-up pass, each of which cleans to 16 bytes with
// its line end ("00042 -3.2, 7," and CR LF): the final file's write buffer of 256 KiB then holds
// exactly 16,384 of them, so its hand-overs come before the lines numbered 16,384 k.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

inline constexpr int lines_per_write_buffer = 256 * 1024 / 16;

struct NumberedText {
    std::string raw;                  // as the temporary file holds it
    std::vector<std::string> cleaned; // each line as the final file holds it, with CR LF
};

// The lines stand in four shapes of blanks, and every seventh ends in LF and every eleventh in
// LF CR, which the pass takes otherwise than CR LF; the last ends in CR LF.
inline NumberedText numbered_text(int line_count) {
    const char* const shapes[] = {"%05d -3.2, 7,", "   %05d    -3.2 ,  7 ,   ",
                                  "%05d  -3.2   ,   7   ,", " %05d -3.2 , 7 ,"};
    NumberedText text;
    char line[64];
    for (int i = 0; i < line_count; ++i) {
        std::snprintf(line, sizeof line, shapes[i % 4], i);
        text.raw += line;
        text.raw += i + 1 == line_count ? "\r\n"
                    : i % 7 == 3        ? "\n"
                    : i % 11 == 5       ? "\n\r"
                                        : "\r\n";
        std::snprintf(line, sizeof line, "%05d -3.2, 7,\r\n", i);
        text.cleaned.push_back(line);
    }
    return text;
}

// The cleaned lines from first to last, last excluded.
inline std::string cleaned_lines(const NumberedText& text, int first, int last) {
    std::string lines;
    for (int i = first; i < last; ++i)
        lines += text.cleaned[static_cast<std::size_t>(i)];
    return lines;
}
