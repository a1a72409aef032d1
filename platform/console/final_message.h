// The program's last line on standard error: built without allocating, and written so that no
// signal ends the program on its way out.
#pragma once

#include <cstddef>

// A line of at most 511 bytes; whatever would go past them is cut.
struct MessageLine {
    char text[512];
    std::size_t size = 0;
};

void append_text(MessageLine& line, const char* text);
// A number in decimal, a minus sign before a negative one.
void append_number(MessageLine& line, int number);
// The system's own text for an errno value, as strerror gives it.
void append_error_text(MessageLine& line, int error);

// Writes text to standard error with SIGPIPE and SIGXFSZ ignored meanwhile: a reader of it that
// has gone away, or a file at its size limit (ulimit -f), then loses the line, and the program
// still ends with its own exit code instead of the signal's.
void write_final_message(const char* text, std::size_t size);
