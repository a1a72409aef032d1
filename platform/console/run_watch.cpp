// The run's watch: a pipe that the handlers of SIGWINCH, the stop signals and SIGCONT, and the
// run's end each put a byte into, read by the main thread, which has nothing else to do while
// the run goes on. A handler only writes a byte: drawing and changing the terminal take a lock
// and memory, which a signal handler may not.
//
// Stopping is the main thread's too. As full-screen terminal programs do, it gives the terminal
// back as it was (raw mode off, the alternate screen left) under the frame lock, so that no frame
// is cut, and then stops the process by the signal's own default action, so that the shell sees
// the job stopped as it would have. Continued, the process goes on from there.
#include "platform/console/run_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/console/terminal.h"

namespace {

constexpr char resized = 'r';
constexpr char run_ended = 'e';
constexpr char stop_or_continue = 's';

// How often the watch looks whether the program, continued in the background, is in the
// foreground again: the shell's fg brings a job that runs there without a signal.
constexpr int foreground_look_milliseconds = 100;

int g_watch_pipe[2] = {-1, -1};
bool g_catching_resize = false;
struct sigaction g_saved_resize;

const int g_stop_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr int stop_signal_count = sizeof g_stop_signals / sizeof g_stop_signals[0];
struct sigaction g_saved_stop_actions[stop_signal_count];
bool g_stop_caught[stop_signal_count] = {}; // in the order of g_stop_signals
struct sigaction g_saved_continue;
bool g_catching_continue = false;
// The last of the stop signals and SIGCONT that came, 0 once the watch has taken it: the last
// one decides, as it does for the system (a stop that a continue follows is over). A reader in
// the background raises SIGTTIN again and again until the process stops; the continue after it
// puts SIGCONT over those, so that no stop is taken twice.
std::atomic<int> g_job_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "signal handlers set the job signal");
// Set by SIGCONT's handler: whether a stop of the process was continued (or never happened).
// An atomic, not a volatile flag: the handler runs on whichever thread the signal finds (the
// keys' thread, waiting in poll, as often as the main thread), while the main thread reads it.
std::atomic<bool> g_continue_seen{false};
static_assert(std::atomic<bool>::is_always_lock_free, "SIGCONT's handler sets the flag");

// Non-blocking, so that neither the handler nor the run waits on a full pipe: a full pipe
// already holds a byte that wakes the watch.
void put_byte(char byte) {
    const int saved_errno = errno;
    if (g_watch_pipe[1] >= 0)
        while (::write(g_watch_pipe[1], &byte, 1) < 0 && errno == EINTR) {
        }
    errno = saved_errno;
}

void on_resize_signal(int) {
    put_byte(resized);
}

// SIGTSTP, SIGTTIN, SIGTTOU and SIGCONT.
void on_job_signal(int signal_number) {
    if (signal_number == SIGCONT)
        g_continue_seen = true;
    g_job_signal = signal_number;
    put_byte(stop_or_continue);
}

bool stop_signal_caught(int signal_number) {
    for (int i = 0; i < stop_signal_count; ++i)
        if (g_stop_signals[i] == signal_number)
            return g_stop_caught[i];
    return false;
}

// Stops the process by signal_number's default action and comes back once it is continued.
// The handler is put back after. Meanwhile the signal stops the process without it: a reader
// in the background raises SIGTTIN again and again. Stopped so and continued already, the
// process must not stop again at the raise, which would be a stop nobody asked for.
void stop_as_the_signal_would(int signal_number) {
    struct sigaction default_action;
    std::memset(&default_action, 0, sizeof default_action);
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    struct sigaction ours;
    g_continue_seen = false;
    ::sigaction(signal_number, &default_action, &ours);
    if (!g_continue_seen)
        ::raise(signal_number);
    ::sigaction(signal_number, &ours, nullptr);
}

// What a stop signal or SIGCONT asks for, on the main thread; true when the whole frame was
// drawn again.
bool take_job_signal(int job_signal, void (*draw_again)()) {
    if (job_signal == SIGCONT) {
        if (resume_terminal(TakeBack::AfterContinue)) {
            draw_again();
            return true;
        }
        // Continued in the background, as by the shell's bg. Taking the terminal from there
        // raises SIGTTOU: the program stops by it at once, as full-screen programs do, so that
        // the shell's fg continues it in the foreground. Were it to run on, its next read of the
        // keys would stop it anyway, just as the user types fg, which then finds it running and
        // sends no SIGCONT. Where SIGTTOU is ignored it runs on, and the watch looks now and
        // then whether it is in the foreground again.
        if (!terminal_held() || terminal_in_foreground() || !stop_signal_caught(SIGTTOU))
            return false;
        job_signal = SIGTTOU;
    }
    suspend_terminal();
    stop_as_the_signal_would(job_signal);
    // Continued, the SIGCONT comes through the pipe. The system drops a stop of an orphaned
    // process group (its shell has gone): without a SIGCONT the terminal is taken back at once.
    if (g_continue_seen || !resume_terminal(TakeBack::AfterContinue))
        return false;
    draw_again();
    return true;
}

} // namespace

bool open_run_watch(bool catch_resize) {
    if (::pipe2(g_watch_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_watch_pipe[0] = g_watch_pipe[1] = -1;
        return false;
    }
    if (catch_resize) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = on_resize_signal;
        sigemptyset(&action.sa_mask);
        // The other threads' reads and writes go on where the signal found them.
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGWINCH, &action, &g_saved_resize);
        g_catching_resize = true;
    }
    return true;
}

void catch_stop_and_continue() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a change of the terminal from the background raises SIGTTOU and fails with
    // EINTR once the handler has run; restarted, it would raise it again and again.
    action.sa_handler = on_job_signal;
    for (int i = 0; i < stop_signal_count; ++i) {
        ::sigaction(g_stop_signals[i], nullptr, &g_saved_stop_actions[i]);
        const struct sigaction& saved = g_saved_stop_actions[i];
        // A parent that ignores them wants the program never stopped: it stays so.
        if ((saved.sa_flags & SA_SIGINFO) == 0 && saved.sa_handler == SIG_IGN)
            continue;
        g_stop_caught[i] = ::sigaction(g_stop_signals[i], &action, nullptr) == 0;
    }
    // SIGCONT continues the process whatever its action; the handler only tells the watch.
    action.sa_handler = on_job_signal;
    action.sa_flags = SA_RESTART;
    g_catching_continue = ::sigaction(SIGCONT, &action, &g_saved_continue) == 0;
}

void tell_run_watch_the_run_ended() {
    put_byte(run_ended);
}

void watch_run(void (*on_resize)()) {
    for (;;) {
        pollfd watch = {g_watch_pipe[0], POLLIN, 0};
        const int ready = ::poll(&watch, 1, terminal_held() ? foreground_look_milliseconds : -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return; // the caller's join still waits for the run
        if (ready == 0) {
            if (resume_terminal(TakeBack::WhileHeld))
                on_resize();
            continue;
        }
        char bytes[64];
        const ssize_t count = ::read(g_watch_pipe[0], bytes, sizeof bytes);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count <= 0)
            return;
        bool resize_seen = false;
        for (ssize_t i = 0; i < count; ++i) {
            if (bytes[i] == run_ended)
                return;
            resize_seen = resize_seen || bytes[i] == resized;
        }
        const int job_signal = g_job_signal.exchange(0);
        const bool drawn = job_signal != 0 && take_job_signal(job_signal, on_resize);
        // Several resizes in a row draw once: only the last size counts.
        if (resize_seen && !drawn)
            on_resize();
    }
}

void close_run_watch() {
    if (g_catching_resize) {
        ::sigaction(SIGWINCH, &g_saved_resize, nullptr);
        g_catching_resize = false;
    }
    for (int i = 0; i < stop_signal_count; ++i) {
        if (g_stop_caught[i])
            ::sigaction(g_stop_signals[i], &g_saved_stop_actions[i], nullptr);
        g_stop_caught[i] = false;
    }
    if (g_catching_continue) {
        ::sigaction(SIGCONT, &g_saved_continue, nullptr);
        g_catching_continue = false;
    }
    for (int& fd : g_watch_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}
