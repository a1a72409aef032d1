// A library to preload (LD_PRELOAD) into the program under test: it counts the program's calls of
// the allocation functions and makes one of them, or every one from it on, fail as the system
// does when it has no more memory. Only the calls from main on count: the loader's and the
// static initialisers' own are the same in every run and no part of what the program does.
//
//   FAIL_ALLOCATION_AT=N           the Nth call (from 1) fails; none when unset
//   FAIL_ALLOCATION_MODE=once      only that call fails; any other value: every call from it on
//   FAIL_ALLOCATION_COUNT_FILE=P   the count of calls is written to P as the process ends
//
// The allocations are made by glibc's own entry points: dlsym, the other way to reach them,
// allocates itself.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* old, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
}

namespace {

using MainFunction = int (*)(int, char**, char**);
using StartMain = int (*)(MainFunction, int, char**, void (*)(), void (*)(), void (*)(), void*);

MainFunction g_main = nullptr;
std::atomic<bool> g_counting{false};
std::atomic<unsigned long> g_calls{0};
unsigned long g_fail_at = 0; // 0: no call fails
bool g_fail_once = false;
const char* g_count_file = nullptr;

// Without strtoul, which may look at the locale.
unsigned long parse_count(const char* text) {
    unsigned long value = 0;
    for (; text != nullptr && *text >= '0' && *text <= '9'; ++text)
        value = value * 10 + static_cast<unsigned long>(*text - '0');
    return value;
}

bool same_text(const char* a, const char* b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// True when this call is to fail. Several threads allocate: each call takes a number of its own.
bool call_fails() {
    if (!g_counting.load(std::memory_order_acquire))
        return false;
    const unsigned long call = g_calls.fetch_add(1) + 1;
    if (g_fail_at == 0)
        return false;
    return g_fail_once ? call == g_fail_at : call >= g_fail_at;
}

int counted_main(int argc, char** argv, char** environment) {
    g_fail_at = parse_count(std::getenv("FAIL_ALLOCATION_AT"));
    const char* mode = std::getenv("FAIL_ALLOCATION_MODE");
    g_fail_once = mode != nullptr && same_text(mode, "once");
    g_count_file = std::getenv("FAIL_ALLOCATION_COUNT_FILE");
    g_counting = true;
    return g_main(argc, argv, environment);
}

// After every exit handler of the program, at exit() and at the return from main alike: the
// count holds every call the program made.
__attribute__((destructor)) void write_count() {
    if (g_count_file == nullptr)
        return;
    g_counting = false;
    char digits[32];
    std::size_t length = 0;
    unsigned long value = g_calls.load();
    do {
        digits[sizeof digits - 1 - length++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    const int fd = ::open(g_count_file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    (void)!::write(fd, digits + sizeof digits - length, length);
    ::close(fd);
}

} // namespace

extern "C" {

// The start of every program: main is wrapped so that the count begins with it.
int __libc_start_main(MainFunction main, int argc, char** argv, void (*init)(), void (*fini)(),
                      void (*rtld_fini)(), void* stack_end) {
    const auto start = reinterpret_cast<StartMain>(::dlsym(RTLD_NEXT, "__libc_start_main"));
    g_main = main;
    return start(counted_main, argc, argv, init, fini, rtld_fini, stack_end);
}

void* malloc(std::size_t size) {
    if (call_fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    if (call_fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_calloc(count, size);
}

void* realloc(void* old, std::size_t size) {
    if (call_fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(old, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
    if (call_fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    if (call_fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
    // An alignment that is no power of two times sizeof(void*) is refused before any memory.
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    if (call_fails())
        return ENOMEM;
    void* memory = __libc_memalign(alignment, size);
    if (memory == nullptr)
        return ENOMEM;
    *result = memory;
    return 0;
}

void* valloc(std::size_t size) {
    if (call_fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_valloc(size);
}

} // extern "C"
