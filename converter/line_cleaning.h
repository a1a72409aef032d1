// The clean-up's rules on text, in two ways that give the same bytes: a line at a time, character
// by character, which also takes the segments of a long line; and many whole lines at once, by
// bit masks over 64 characters. The rules: the blanks at both ends of a line go, every run of
// blanks inside it becomes one blank, and a blank directly before a comma goes. Only the blank
// (byte 32) counts as one.
#pragma once

#include <cstddef>
#include <cstdint>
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

// clean_plain_lines writes up to this many bytes past the cleaned lines.
inline constexpr std::size_t plain_lines_overrun = 15;

// Cleans lines that each end in CR LF and hold no other CR or LF into out, one after another with
// their line ends, and gives how many there are: line i ends before ends[i]. out takes the lines'
// size and plain_lines_overrun bytes more; the 64 bytes after lines are looked at, as a text
// reader lets them be. ends grows to the longest call's lines and never shrinks.
std::size_t clean_plain_lines(std::string_view lines, char* out, std::vector<std::uint32_t>& ends);
