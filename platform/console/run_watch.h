// The main thread's watch over the run: it waits for the run's end, and in a terminal it draws
// the last frame again on every resize, which shifts or cuts what the terminal shows, and gives
// the terminal back to the shell and takes it again when the program is stopped and continued.
#pragma once

// Makes the watch's pipe and, when catch_resize, catches SIGWINCH until close_run_watch; false
// when the system gives no pipe.
bool open_run_watch(bool catch_resize);

// Terminal mode, once raw mode is on: catches SIGTSTP, SIGTTIN and SIGTTOU (those the program
// was not started with ignored), which leave raw mode before the process stops, and SIGCONT,
// which enters it again, until close_run_watch. A Ctrl+Z typed stays a key: raw mode makes no
// signal of it.
void catch_stop_and_continue();

// Called by the run's thread as it ends, whichever way: wakes the watch.
void tell_run_watch_the_run_ended();

// Waits until the run has ended. Each resize meanwhile calls on_resize on this thread, and so
// does each continue that gives the terminal back to the program, to draw the whole frame again.
void watch_run(void (*on_resize)());

// Puts SIGWINCH and the signals of stopping back and closes the pipe; may be called again.
void close_run_watch();
