// The clean-up's rules on text, a character at a time.
#include "converter/line_cleaning.h"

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
