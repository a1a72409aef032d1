// The output that the program writes through a blocking descriptor it shares with the shell,
// and what the end request does to it: no write on it waits any more.
#pragma once

// Guards fd, a blocking descriptor that the output is written through (a terminal that the
// program could not open again by its name, a pipe, a file). The end request then sets
// O_NONBLOCK on its open file and wakes every write blocked in the kernel (write_all's), so that
// the run ends within a second however long the reader of fd does not read. Installs the
// handler of the wake signal; nothing happens to fd until the end request.
void guard_blocking_output(int fd);

// The end request's part: makes the guarded output non-blocking, then wakes the writes on it.
// Async-signal-safe.
void unblock_output();

// Puts the guarded descriptor's flags back as they were (the shell shares its open file) and
// the wake signal's action; may be called again. Async-signal-safe.
void release_blocking_output();

// write_all's marks around one write() of an output: between them, unblock_output wakes the
// calling thread. enter gives the mark that leave takes (-1 when there was no room to note the
// thread: its write then is not woken). Async-signal-safe.
int enter_output_write();
void leave_output_write(int mark);
