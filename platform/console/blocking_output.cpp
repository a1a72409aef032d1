// The shared blocking output and the end request. A terminal that the program cannot open again
// by its name (the run belongs to another user than the terminal, as under `su -c`) is written
// through the descriptor the shell gave, which blocks: a write of a frame larger than the room
// left waits in the kernel for as long as nobody reads, where no flag reaches it.
//
// So the end request does two things, in this order. It sets O_NONBLOCK on the open file: a
// write entered after that cannot block. Then it sends the wake signal to every thread that is
// inside a write: one already blocked returns EINTR or a short count, and write_all, seeing the
// end request, gives up. A thread between its mark and its write() gets the signal before the
// write and then enters it non-blocking. SIGURG is the wake signal: its default action ignores
// it, so a stray one is harmless; its handler does nothing and is installed without SA_RESTART.
//
// Every function here may run in a signal handler, so the state is a few lock-free atomics.
#include "platform/console/blocking_output.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstring>

namespace {

enum GuardState : int {
    Unguarded,
    Guarded,           // blocking as the shell left it
    MakingNonBlocking, // the end request is setting O_NONBLOCK
    NonBlocking,
};

std::atomic<int> g_guard_state{Unguarded};
// Written before g_guard_state turns Guarded, read only after it has been seen so.
int g_guarded_fd = -1;
int g_guarded_flags = 0;
struct sigaction g_saved_wake_action;

// The threads inside a write. The run's thread and the main thread write the output, and a
// fatal signal's handler may write once more on either: eight marks are more than ever needed.
enum MarkState : int {
    Free,
    Claimed, // the thread is being noted
    Writing,
    Waking, // unblock_output is sending the wake signal to it
};
constexpr int mark_count = 8;
std::atomic<int> g_mark_state[mark_count];
pthread_t g_mark_thread[mark_count];

void on_wake_signal(int) {
    // Nothing: the signal is there to end a blocked write.
}

void put_flags_back() {
    ::fcntl(g_guarded_fd, F_SETFL, g_guarded_flags);
}

void wake_writers() {
    for (int mark = 0; mark < mark_count; ++mark) {
        // Waking keeps the thread's leave_output_write from returning, and so the thread from
        // ending, until the signal is sent.
        int writing = Writing;
        if (g_mark_state[mark].compare_exchange_strong(writing, Waking)) {
            ::pthread_kill(g_mark_thread[mark], SIGURG);
            g_mark_state[mark] = Writing;
        }
    }
}

} // namespace

static_assert(std::atomic<int>::is_always_lock_free, "signal handlers change the guard");

void guard_blocking_output(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK) != 0)
        return; // no write on it can block
    struct sigaction wake;
    std::memset(&wake, 0, sizeof wake);
    wake.sa_handler = on_wake_signal;
    sigemptyset(&wake.sa_mask);
    ::sigaction(SIGURG, &wake, &g_saved_wake_action);
    g_guarded_fd = fd;
    g_guarded_flags = flags;
    g_guard_state = Guarded;
}

void unblock_output() {
    int guarded = Guarded;
    if (g_guard_state.compare_exchange_strong(guarded, MakingNonBlocking)) {
        ::fcntl(g_guarded_fd, F_SETFL, g_guarded_flags | O_NONBLOCK);
        int making = MakingNonBlocking;
        if (!g_guard_state.compare_exchange_strong(making, NonBlocking)) {
            // Released meanwhile, perhaps before this flag was set: the release's flags stand.
            put_flags_back();
            return;
        }
    }
    if (g_guard_state == NonBlocking)
        wake_writers();
}

void release_blocking_output() {
    const int before = g_guard_state.exchange(Unguarded);
    if (before == Unguarded)
        return;
    // While MakingNonBlocking, unblock_output sees the release and puts the flags back again
    // after its own change.
    if (before != Guarded)
        put_flags_back();
    ::sigaction(SIGURG, &g_saved_wake_action, nullptr);
}

int enter_output_write() {
    for (int mark = 0; mark < mark_count; ++mark) {
        int free = Free;
        if (g_mark_state[mark].compare_exchange_strong(free, Claimed)) {
            g_mark_thread[mark] = ::pthread_self();
            g_mark_state[mark] = Writing;
            return mark;
        }
    }
    return -1;
}

void leave_output_write(int mark) {
    if (mark < 0)
        return;
    for (;;) {
        int writing = Writing;
        if (g_mark_state[mark].compare_exchange_strong(writing, Free))
            return;
        // A wake signal is on its way to this thread: sending it takes a moment.
        ::poll(nullptr, 0, 1);
    }
}
