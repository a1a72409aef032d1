// The life of one run: the front end set up and taken down, the run's own thread, its ends, the
// end request and the program's folder. This is also the page of the program's threads: what
// each owns, what guards what they share, and what each signal's handler may do.
//
// Four threads.
// - The main thread runs run_session. Before the run it makes all that follows, in the order of
//   the code, so that a system that refuses any of it leaves the terminal as it was, and then
//   opens the gate. During the run it waits: at a terminal in watch_run, which draws the frame
//   again after a resize and gives the terminal back on a stop and takes it again on a continue;
//   in pipe mode in pthread_join. After the join it takes everything down. It alone changes the
//   signals' actions, and the terminal's settings but for a fatal signal's handler.
// - The run's thread (run_thread_main, below) is made after the keys' thread and waits at
//   g_run_start_gate until the front end is up. It runs converter/run.cpp and owns all of the run:
//   the screen, the pending failure, the open-file table with its block cache and write buffers,
//   the keys it takes. It ends only through RunStopped or std::bad_alloc, caught below; the main
//   thread joins it.
// - The keys' thread (keyboard.cpp) is made first. It reads key_fd and queues the keys, and
//   raises the end request at the break key and when the terminal goes. After the join,
//   stop_keyboard wakes it through its own pipe and joins it.
// - The background writer (file_layer/background_writer.cpp) is made once a process, after the
//   run's thread, with every signal blocked. It writes the buffers the run hands it, one at a
//   time, and never ends.
//
// What they share, and what guards it.
// - g_end_request (end_request.h): a lock-free atomic. Any thread and the end and fatal signals'
//   handlers raise it; only run_session lowers it, before the session's threads are made.
// - The key queue: its mutex and two condition variables (keyboard.cpp). Only the run takes keys.
// - The frame last drawn and whether frames are held: the frame lock (terminal.cpp), held
//   through the write, so that the run's frames and the main thread's redraws never mix.
// - Raw mode: an atomic flag that the main thread turns on after saving the settings; restoring
//   takes it with an exchange, so that of the main thread and a fatal signal's handler on any
//   thread one alone restores (terminal.cpp).
// - The blocked-output guard (blocking_output.cpp): lock-free atomics only, since the end
//   request makes the shell's output non-blocking and wakes the writes on it from handlers too.
// - The output's first error (front_end.cpp), and the watch's last job signal and continue flag
//   (run_watch.cpp): atomics.
// - The watch's pipe: opened before the other threads are made, closed after the run's and the
//   keys' threads have ended; meanwhile handlers and the run's end write bytes into it.
// - The writer's queue, and a queued write's busy flag and result: the writer's mutex. The bytes
//   of a write are the writer's from start_background_write until wait_for_background_write.
// - Touched only by the run's thread, or by the main thread before the gate opens and after the
//   join: the screen, how the run ended, the pending failure, the open-file table and its buffers.
// - Written by the main thread before any other thread of the session is made, and only read
//   after: the front end's mode and output descriptor, the key descriptor and the run function.
//   The run's thread id is written before the gate opens. The signals' saved actions are the
//   main thread's alone.
//
// The signals. A handler makes only async-signal-safe calls, gives errno back, and takes no lock,
// memory or frame: what needs them is the main thread's, woken through the watch's pipe. Each may
// run on the main, the run's or the keys' thread, whichever the system picks.
// - SIGHUP, SIGINT and SIGTERM (below), but one the program was started with ignored: raise the
//   end request, which ends the run at its next step check or key wait. SIGPIPE and SIGXFSZ are
//   ignored for the session, so that the write fails instead.
// - At a terminal, from just before raw mode until it is restored, the faults, and every other
//   signal whose default action ends the process but one started ignored (terminal.cpp): raise
//   the end request, restore the terminal, release the shared output, and end the process as the
//   signal would.
// - At a terminal, SIGWINCH, and from raw mode on SIGTSTP, SIGTTIN, SIGTTOU and SIGCONT
//   (run_watch.cpp): note the job signal and write a byte to the watch's pipe.
// - SIGURG, while the shell's blocking output is guarded (blocking_output.cpp): nothing; caught
//   without SA_RESTART, it makes a write blocked on that output return.
//
// How a run ends from inside. The run is one long routine of steps with no branch around any
// of them; ending it early (the answer No, the end request at a step check or during a key wait,
// the key after the final prompt) must therefore leave from deep inside it without the caller's
// help. stop_run throws RunStopped, an exception of the program's own, which run_thread_main
// catches: the ordinary unwinding runs every destructor on the run's stack, so the run's state
// is freed and no lock is left held, and run_session, waiting in pthread_join, then takes the
// terminal down and returns. It loads nothing and needs no memory of the heap (the runtime
// keeps a pool for exceptions thrown while malloc fails), so a run ends soundly when the system
// has no more memory to give. So nothing inside the run calls exit(), no function between
// stop_run and that catch may be noexcept (the unwinding would end the process there), and
// stop_run is never reached from a destructor. Nothing inside the run catches RunStopped or
// everything: the run's end would be lost there.
#include "platform/console/session.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/console/blocking_output.h"
#include "platform/console/console.h"
#include "platform/console/final_message.h"
#include "platform/console/front_end.h"
#include "platform/console/keyboard.h"
#include "platform/console/run_watch.h"
#include "platform/console/screen.h"
#include "platform/console/terminal.h"
#include "platform/console/write_all.h"
#include "platform/file_layer/background_writer.h"
#include "platform/file_layer/failure.h"
#include "platform/file_layer/file_access.h"

namespace {

void (*g_run)() = nullptr;

struct sigaction g_saved_hangup;
struct sigaction g_saved_terminate;
struct sigaction g_saved_interrupt;
struct sigaction g_saved_broken_pipe;
struct sigaction g_saved_file_size;

// errno is put back: the signal may come between a failed call of the run and the look at its
// errno, and raising the end request may make calls of its own (blocking_output.cpp).
void on_end_signal(int) {
    const int saved_errno = errno;
    raise_end_request();
    errno = saved_errno;
}

// Catches signal_number with on_end_signal and keeps its action before in saved; a signal that
// the program started with ignored stays ignored. A parent ignores one so that it does not end
// the run: nohup ignores SIGHUP, a script ignores SIGINT for a command it starts with &.
void catch_end_signal(int signal_number, struct sigaction& saved) {
    ::sigaction(signal_number, nullptr, &saved);
    if ((saved.sa_flags & SA_SIGINFO) == 0 && saved.sa_handler == SIG_IGN)
        return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_end_signal;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
}

void install_end_signal_handlers() {
    catch_end_signal(SIGHUP, g_saved_hangup);
    // SIGTERM likewise: a program that catches it keeps it ignored where it started so.
    catch_end_signal(SIGTERM, g_saved_terminate);
    // Ctrl+C where the keys come from a pipe: the break key, which ends the run as it does at
    // the terminal, with every file closed instead of lost.
    catch_end_signal(SIGINT, g_saved_interrupt);
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // Output that has gone away is a failed write, which is the end request; the signal would
    // instead kill the run with its files unclosed.
    ::sigaction(SIGPIPE, &ignore, &g_saved_broken_pipe);
    // A write past the file-size limit (ulimit -f) then fails with EFBIG, which the file layer
    // reports as 75, keeping the bytes that did not fit; the signal would instead kill the run
    // with its write buffers unwritten.
    ::sigaction(SIGXFSZ, &ignore, &g_saved_file_size);
}

void uninstall_end_signal_handlers() {
    ::sigaction(SIGHUP, &g_saved_hangup, nullptr);
    ::sigaction(SIGTERM, &g_saved_terminate, nullptr);
    ::sigaction(SIGINT, &g_saved_interrupt, nullptr);
    ::sigaction(SIGPIPE, &g_saved_broken_pipe, nullptr);
    ::sigaction(SIGXFSZ, &g_saved_file_size, nullptr);
}

// The run's thread is made before the front end is set up and waits here until it is.
pthread_mutex_t g_run_start_gate = PTHREAD_MUTEX_INITIALIZER;

// Wakes the watch however the run's thread ends.
struct RunEndNotice {
    ~RunEndNotice() { tell_run_watch_the_run_ended(); }
};

void* run_thread_main(void*) {
    ::pthread_mutex_lock(&g_run_start_gate);
    ::pthread_mutex_unlock(&g_run_start_gate);
    RunEndNotice notice;
    try {
        g_run();
        // A run comes back only by mistake; it then ends as a run ends at its last step.
        end_run(684);
    } catch (const RunStopped&) {
        // Every end of the run: stop_run has closed the files and set how it ended.
    } catch (const std::bad_alloc&) {
        // Under a limit of memory (ulimit -v) a buffer or a text of the run may not be had.
        // The run cannot go on without it, but its files keep what they hold: they are closed
        // as at any other end.
        close_all_files();
        set_run_end(RunEnd::OutOfMemory);
    }
    return nullptr;
}

// The ways out before the run: a line on stderr, then exit code 1.
[[noreturn]] void end_before_the_run(const char* message, std::size_t size) {
    release_blocking_output();
    write_final_message(message, size);
    std::exit(1);
}

// Without a thread for the keys or for the run, or the pipe that stops the keys' thread, there
// is no run: the program says so and ends as it does in a terminal that is too small.
[[noreturn]] void refuse_start() {
    static const char message[] =
        "plyconv cannot start: the system gives it no thread or no pipe (too little memory, or "
        "too many processes or open files).\n";
    end_before_the_run(message, sizeof message - 1);
}

} // namespace

RunEnd run_session(const SessionOptions& options, void (*run)()) {
    if (options.mode == FrontEndMode::Terminal) {
        int columns = 0;
        int rows = 0;
        if (read_terminal_size(options.output_fd, columns, rows) &&
            (columns < screen_column_count || rows < screen_row_count)) {
            // Nothing is set up yet, so there is nothing to take down.
            const MessageLine message = terminal_too_small_message(columns, rows);
            end_before_the_run(message.text, message.size);
        }
    }

    // A process may hold several sessions (the tests do): each starts from nothing.
    // Output to a terminal goes through a descriptor of its own that never blocks, so that an
    // end request ends the run even while the terminal takes no output. Any other output (a
    // terminal that refuses to be opened again by another user, a pipe) is the shell's
    // descriptor, which the end request makes non-blocking.
    const int own_output = open_own_terminal_output(options.output_fd);
    const int output_fd = own_output >= 0 ? own_output : options.output_fd;
    if (own_output < 0)
        guard_blocking_output(output_fd);
    start_front_end(options.mode, output_fd);
    g_run = run;
    g_end_request = false;
    clear_failure();

    // The table of open files is made now, not on the run's way out: there, after the system
    // gave no more memory, making it would fail again.
    try {
        make_open_file_table();
    } catch (const std::bad_alloc&) {
        refuse_start();
    }
    install_end_signal_handlers();
    // Both threads are made before anything is shown, so that a system that gives none (a limit
    // on memory or on processes) leaves the terminal as it was. Lines typed ahead at the shell
    // are dropped first, as raw mode drops them: the keyboard thread would read them at once.
    if (options.mode == FrontEndMode::Terminal)
        ::tcflush(options.key_fd, TCIFLUSH);
    if (options.mode == FrontEndMode::Terminal && !open_run_watch(true))
        refuse_start();
    if (!start_keyboard(options.key_fd, options.mode)) {
        stop_keyboard();
        refuse_start();
    }
    ::pthread_mutex_lock(&g_run_start_gate);
    pthread_t run_thread;
    if (::pthread_create(&run_thread, nullptr, run_thread_main, nullptr) != 0) {
        stop_keyboard();
        refuse_start();
    }
    set_run_thread(run_thread);
    // Made now, so that no hand-over of a buffer allocates once the run has begun; after the
    // run's thread, which needs its stack more: without a thread of its own the run makes its
    // writes at once.
    start_background_writer();
    if (options.mode == FrontEndMode::Terminal) {
        install_fatal_signal_handlers();
        if (!enter_raw_mode(options.key_fd)) {
            // In cooked mode every key would echo and wait for a line: there is no run. The
            // run's thread still waits at the gate, and ends with the process.
            uninstall_fatal_signal_handlers();
            stop_keyboard();
            uninstall_end_signal_handlers();
            static const char message[] =
                "plyconv cannot start: the terminal refuses the raw mode in which it reads each "
                "key as it is typed.\n";
            end_before_the_run(message, sizeof message - 1);
        }
        show_screen();
        // Only now: a program started in the background stops at the change to raw mode by
        // SIGTTOU's default action, and goes on once brought to the foreground.
        catch_stop_and_continue();
    }
    ::pthread_mutex_unlock(&g_run_start_gate);
    if (options.mode == FrontEndMode::Terminal)
        watch_run(draw_frame_again);
    ::pthread_join(run_thread, nullptr);
    stop_keyboard();
    // After the keys' thread has gone: the watch's handlers write to its pipe from whichever
    // thread takes the signal, and now the main thread alone takes them (the writer blocks them
    // all), so none is left writing to the pipe as it closes.
    close_run_watch();

    if (options.mode == FrontEndMode::Terminal) {
        restore_terminal();
        uninstall_fatal_signal_handlers();
    }
    if (own_output >= 0)
        ::close(own_output);
    // After the terminal is restored, so that the line stays on the user's own screen. In
    // buffers of fixed size: the run may have ended because the system gave no more memory.
    if (run_end() == RunEnd::OutOfMemory) {
        static const char message[] =
            "plyconv ended its run: the system gave it no more memory. Its files hold what was "
            "written before.\n";
        write_final_message(message, sizeof message - 1);
    } else if (output_error() != 0) {
        set_run_end(RunEnd::OutputFailed);
        MessageLine message;
        append_text(message, "plyconv ended its run: it could not write its output (");
        append_error_text(message, output_error());
        append_text(message, "). Its files hold what was written before.\n");
        write_final_message(message.text, message.size);
    }
    // The shell shares the output's open file: it gets it back blocking, as it gave it.
    release_blocking_output();
    uninstall_end_signal_handlers();
    return run_end();
}

void enter_program_folder() {
    // On the stack: the program calls this before its session, where a failed allocation
    // would end it with an abort.
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path)
        return;
    path[length] = '\0';
    // On Linux only "/" parts folders: "\" and ":" are ordinary characters of a name.
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr)
        return;
    slash[slash == path ? 1 : 0] = '\0'; // the folder of "/plyconv" is "/"
    if (::chdir(path) != 0)
        return; // the run then resolves names in the folder it was started in
}
