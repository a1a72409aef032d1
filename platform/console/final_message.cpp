// The last line on standard error. It is written at the end of a run that may have ended for
// want of memory, and where stderr may be the very file whose size limit ended the run: nothing
// here allocates, and neither of the signals that such a write raises ends the program.
#include "platform/console/final_message.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/console/write_all.h"

namespace {

// strerror_r gives the text under glibc (its own variant) and 0, with the text in the buffer,
// elsewhere; one of these two takes its result, whichever the C library declares.
[[maybe_unused]] const char* error_text_of(const char* text, const char*) {
    return text;
}
[[maybe_unused]] const char* error_text_of(int, const char* buffer) {
    return buffer;
}

} // namespace

void append_text(MessageLine& line, const char* text) {
    const std::size_t room = sizeof line.text - 1 - line.size;
    const std::size_t length = std::min(std::strlen(text), room);
    std::memcpy(line.text + line.size, text, length);
    line.size += length;
    line.text[line.size] = '\0';
}

void append_number(MessageLine& line, int number) {
    // 11 = a sign and the 10 digits of the largest int; built from the last digit backwards.
    char digits[12];
    char* first = digits + sizeof digits - 1;
    *first = '\0';
    // Negated digit by digit, so that the smallest int needs no positive counterpart.
    const bool negative = number < 0;
    do {
        const int digit = number % 10;
        *--first = static_cast<char>('0' + (negative ? -digit : digit));
        number /= 10;
    } while (number != 0);
    if (negative)
        *--first = '-';
    append_text(line, first);
}

void append_error_text(MessageLine& line, int error) {
    char buffer[128] = "";
    append_text(line, error_text_of(::strerror_r(error, buffer, sizeof buffer), buffer));
}

void write_final_message(const char* text, std::size_t size) {
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction saved_broken_pipe;
    struct sigaction saved_file_size;
    ::sigaction(SIGPIPE, &ignore, &saved_broken_pipe);
    ::sigaction(SIGXFSZ, &ignore, &saved_file_size);
    // Ignored, the signals are dropped as they are raised: putting the actions back afterwards
    // delivers none of them.
    write_all(STDERR_FILENO, text, size);
    ::sigaction(SIGPIPE, &saved_broken_pipe, nullptr);
    ::sigaction(SIGXFSZ, &saved_file_size, nullptr);
}
