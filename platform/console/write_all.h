// Every byte of an output written to a descriptor: the one output call that the session and the
// terminal both make, kept below both.
#pragma once

#include <cstddef>

// The descriptor of the run's output, which the front end and the terminal both write: set by
// start_front_end before any other thread of the session is made, so that any thread and any
// handler may read it.
void set_output_fd(int fd);
int output_fd();

// Writes every byte, going on after EINTR and short writes; false when the output is gone (errno
// says why), or with errno 0 when it has no room while the end request is up. Only
// async-signal-safe calls.
bool write_all(int fd, const char* data, std::size_t size);

// A descriptor of the program's own for writing to the terminal on fd, opened again by the
// terminal's name with O_NONBLOCK; -1 when fd is no terminal or cannot be opened so.
int open_own_terminal_output(int fd);
