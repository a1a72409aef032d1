// The background writer's thread and its queue. Both are plain POSIX objects made without
// memory of the heap: once the thread runs, neither a hand-over nor the thread itself
// allocates, so a system out of memory cannot leave a write marked busy that never comes.
#include "platform/file_layer/background_writer.h"

#include "platform/file_layer/syscalls.h"

#include <pthread.h>
#include <signal.h>

#include <cassert>

namespace {

// The queue is a chain through the writes themselves, first to last. Never destroyed: the
// thread waits on it until the process ends.
struct Writer {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t queued = PTHREAD_COND_INITIALIZER;
    pthread_cond_t done = PTHREAD_COND_INITIALIZER;
    BackgroundWrite* first = nullptr;
    BackgroundWrite* last = nullptr;
    bool has_thread = false;
};

Writer g_writer;

BackgroundWrite* take_first_write() {
    BackgroundWrite* write = g_writer.first;
    g_writer.first = write->next;
    if (g_writer.first == nullptr)
        g_writer.last = nullptr;
    write->next = nullptr;
    return write;
}

void* write_loop(void*) {
    for (;;) {
        ::pthread_mutex_lock(&g_writer.lock);
        while (g_writer.first == nullptr)
            ::pthread_cond_wait(&g_writer.queued, &g_writer.lock);
        BackgroundWrite* write = take_first_write();
        ::pthread_mutex_unlock(&g_writer.lock);

        int error = 0;
        const std::size_t written =
            pwrite_fully(write->fd, write->offset, write->data, write->size, error);

        ::pthread_mutex_lock(&g_writer.lock);
        write->written = written;
        write->error = error;
        write->busy = false;
        ::pthread_cond_broadcast(&g_writer.done);
        ::pthread_mutex_unlock(&g_writer.lock);
    }
}

// The end request and the fatal signals belong to the run and the terminal: the writer's
// thread starts with every signal blocked, so none is delivered to it. A bare pthread, as the
// run's is: its making throws nothing, and a system without memory for it gives no thread.
bool start_thread() {
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_t thread;
    const bool started = ::pthread_create(&thread, nullptr, write_loop, nullptr) == 0;
    if (started)
        ::pthread_detach(thread);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started;
}

} // namespace

bool start_background_writer() {
    ::pthread_mutex_lock(&g_writer.lock);
    if (!g_writer.has_thread)
        g_writer.has_thread = start_thread();
    const bool has_thread = g_writer.has_thread;
    ::pthread_mutex_unlock(&g_writer.lock);
    return has_thread;
}

void start_background_write(BackgroundWrite& write) {
    ::pthread_mutex_lock(&g_writer.lock);
    assert(!write.busy && "a write is queued once until it is made");
    if (!g_writer.has_thread) {
        ::pthread_mutex_unlock(&g_writer.lock);
        write.error = 0;
        write.written = pwrite_fully(write.fd, write.offset, write.data, write.size, write.error);
        return;
    }
    write.busy = true;
    write.written = 0;
    write.error = 0;
    write.next = nullptr;
    if (g_writer.last != nullptr)
        g_writer.last->next = &write;
    else
        g_writer.first = &write;
    g_writer.last = &write;
    ::pthread_cond_signal(&g_writer.queued);
    ::pthread_mutex_unlock(&g_writer.lock);
}

void wait_for_background_write(BackgroundWrite& write) {
    ::pthread_mutex_lock(&g_writer.lock);
    while (write.busy)
        ::pthread_cond_wait(&g_writer.done, &g_writer.lock);
    ::pthread_mutex_unlock(&g_writer.lock);
}
