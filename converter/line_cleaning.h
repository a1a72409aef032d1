// The clean-up's rules on text: the blanks at both ends of a line go, every run of blanks inside
// it becomes one blank, and a blank directly before a comma goes. Only the blank (byte 32)
// counts as one.
#pragma once

#include <string_view>
#include <vector>

// What the segments of a line cleaned so far leave for the next one.
struct LineSoFar {
    bool has_kept = false;    // a character of the line is kept
    bool blank_waits = false; // blanks came after the last kept character
};

// The segment cleaned as the next part of the line so far, in kept. Where blanks stood between
// the last kept character before it and its first kept one, the one blank that the whole line
// keeps there comes first.
std::string_view clean_segment(LineSoFar& line, std::string_view segment, std::vector<char>& kept);
