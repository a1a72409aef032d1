// The terminal: raw mode and its restoring on every way out, the code page table and the frame.
#include "platform/console/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/console/blocking_output.h"
#include "platform/console/end_request.h"
#include "platform/console/write_all.h"

namespace {

// Code page 437 as UTF-8. The control bytes 0 to 31 and 127 show their glyphs, since a cell
// holds a byte to be drawn, never a command to the terminal; 0 and 255 are blanks.
const char* const g_code_page_437[256] = {
    " ", "☺", "☻",  "♥", "♦",  "♣", "♠", "•",
    "◘", "○", "◙",  "♂", "♀",  "♪", "♫", "☼", // 0 to 15
    "►", "◄", "↕",  "‼", "¶",  "§", "▬", "↨",
    "↑", "↓", "→",  "←", "∟",  "↔", "▲", "▼", // 16 to 31
    " ", "!", "\"", "#", "$",  "%", "&", "'",
    "(", ")", "*",  "+", ",",  "-", ".", "/", // 32 to 47
    "0", "1", "2",  "3", "4",  "5", "6", "7",
    "8", "9", ":",  ";", "<",  "=", ">", "?", // 48 to 63
    "@", "A", "B",  "C", "D",  "E", "F", "G",
    "H", "I", "J",  "K", "L",  "M", "N", "O", // 64 to 79
    "P", "Q", "R",  "S", "T",  "U", "V", "W",
    "X", "Y", "Z",  "[", "\\", "]", "^", "_", // 80 to 95
    "`", "a", "b",  "c", "d",  "e", "f", "g",
    "h", "i", "j",  "k", "l",  "m", "n", "o", // 96 to 111
    "p", "q", "r",  "s", "t",  "u", "v", "w",
    "x", "y", "z",  "{", "|",  "}", "~", "⌂", // 112 to 127
    "Ç", "ü", "é",  "â", "ä",  "à", "å", "ç",
    "ê", "ë", "è",  "ï", "î",  "ì", "Ä", "Å", // 128 to 143
    "É", "æ", "Æ",  "ô", "ö",  "ò", "û", "ù",
    "ÿ", "Ö", "Ü",  "¢", "£",  "¥", "₧", "ƒ", // 144 to 159
    "á", "í", "ó",  "ú", "ñ",  "Ñ", "ª", "º",
    "¿", "⌐", "¬",  "½", "¼",  "¡", "«", "»", // 160 to 175
    "░", "▒", "▓",  "│", "┤",  "╡", "╢", "╖",
    "╕", "╣", "║",  "╗", "╝",  "╜", "╛", "┐", // 176 to 191
    "└", "┴", "┬",  "├", "─",  "┼", "╞", "╟",
    "╚", "╔", "╩",  "╦", "╠",  "═", "╬", "╧", // 192 to 207
    "╨", "╤", "╥",  "╙", "╘",  "╒", "╓", "╫",
    "╪", "┘", "┌",  "█", "▄",  "▌", "▐", "▀", // 208 to 223
    "α", "ß", "Γ",  "π", "Σ",  "σ", "µ", "τ",
    "Φ", "Θ", "Ω",  "δ", "∞",  "φ", "ε", "∩", // 224 to 239
    "≡", "±", "≥",  "≤", "⌠",  "⌡", "÷", "≈",
    "°", "∙", "·",  "√", "ⁿ",  "²", "■", "\xc2\xa0", // 240 to 255
};

// The alternate screen keeps the user's own terminal content safe while the run draws.
constexpr char enter_alternate_screen[] = "\x1b[?1049h\x1b[0m\x1b[2J";
constexpr char leave_alternate_screen[] = "\x1b[?25h\x1b[?1049l";

struct termios g_saved_settings;
int g_terminal_fd = -1;
// On while the terminal is in raw mode. An atomic, not a volatile flag: a fatal signal's handler
// reads and clears it on whichever thread met the signal, the keys' thread too, which was made
// before raw mode was entered. The saved settings and the terminal's descriptor are written before
// it turns on, so a handler that sees it on sees them; the exchange lets one restore alone,
// however many try.
std::atomic<bool> g_raw_mode_on{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a fatal signal's handler clears it");

// The frame last drawn, for a resize to draw again. Its lock is held through the write too, so
// that the run's frame and the resize's do not interleave on the terminal.
std::mutex g_frame_lock;
std::string g_last_frame;
// While the program is stopped, or continued in the background, the terminal is the shell's:
// frames are kept, not written, until it is the program's again. Under g_frame_lock.
bool g_frames_held = false;

// The faults: caught even where the program started with them ignored, since the system ends
// the process for a fault whatever the signal's action.
const int g_fault_signals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
// Every other signal whose default action ends the process, the real-time ones (SIGRTMIN to
// SIGRTMAX) too; one the program started with ignored stays ignored. SIGHUP, SIGINT and SIGTERM
// are the end request instead, SIGPIPE and SIGXFSZ are ignored so that the write fails, and
// SIGKILL cannot be caught.
const int g_ending_signals[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,   SIGVTALRM,
                                SIGPROF, SIGXCPU, SIGIO,   SIGSTKFLT, SIGPWR};
struct sigaction g_saved_fatal_actions[NSIG];
bool g_fatal_caught[NSIG] = {};

// Only async-signal-safe calls: the terminal is put back, then the signal does what it would
// have done without this handler (SA_RESETHAND made its action the default again). The end
// request is raised first, so that a terminal that takes no output cannot hold the way out:
// what it does not take at once is dropped. The shared output that the end request made
// non-blocking is blocking again for the shell after it. errno is put back as the interrupted
// code left it, as in every handler: the raised signal ends the process only once this returns.
void on_fatal_signal(int signal_number) {
    const int saved_errno = errno;
    raise_end_request();
    restore_terminal();
    release_blocking_output();
    raise(signal_number);
    errno = saved_errno;
}

// Input: CR stays CR (Enter is 13), Ctrl+S and Ctrl+Q are keys, no parity stripping, and no
// break turned into a signal.
constexpr tcflag_t raw_mode_input_flags_off = BRKINT | ICRNL | INPCK | ISTRIP | IXON;
// Local: no echo, no line editing (the run has its own), Ctrl+V is a key, and Ctrl+C arrives as
// the byte 3 instead of a signal.
constexpr tcflag_t raw_mode_local_flags_off = ECHO | ICANON | IEXTEN | ISIG;

// A read gives each byte as soon as it is typed; control: 8-bit bytes.
void set_raw_mode(struct termios& settings) {
    settings.c_iflag &= ~raw_mode_input_flags_off;
    settings.c_cflag |= CS8;
    settings.c_lflag &= ~raw_mode_local_flags_off;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
}

bool is_raw_mode(const struct termios& settings) {
    return (settings.c_iflag & raw_mode_input_flags_off) == 0 &&
           (settings.c_cflag & CSIZE) == CS8 &&
           (settings.c_lflag & raw_mode_local_flags_off) == 0 && settings.c_cc[VMIN] == 1 &&
           settings.c_cc[VTIME] == 0;
}

enum class KeepIgnored { No, Yes };

void catch_fatal_signal(int signal_number, KeepIgnored keep_ignored) {
    struct sigaction& saved = g_saved_fatal_actions[signal_number];
    ::sigaction(signal_number, nullptr, &saved);
    if (keep_ignored == KeepIgnored::Yes && (saved.sa_flags & SA_SIGINFO) == 0 &&
        saved.sa_handler == SIG_IGN)
        return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    if (::sigaction(signal_number, &action, nullptr) == 0)
        g_fatal_caught[signal_number] = true;
}

// True when the terminal is the program's to change: the program's process group is in its
// foreground, or it is not the controlling terminal of the process at all (su -c starts the
// program in a session of its own), so that no job control holds it back.
bool terminal_is_ours(int fd) {
    const pid_t foreground = ::tcgetpgrp(fd);
    return foreground == ::getpgrp() || (foreground < 0 && errno == ENOTTY);
}

void append_number(std::string& text, int number) {
    text += std::to_string(number);
}

void append_cursor_move(std::string& frame, int row, int column) {
    frame += "\x1b[";
    append_number(frame, row);
    frame += ';';
    append_number(frame, column);
    frame += 'H';
}

} // namespace

const char* code_page_437_glyph(std::uint8_t byte) {
    return g_code_page_437[byte];
}

std::string build_frame(const Screen& screen) {
    // The cursor is hidden while the rows are written, so it does not flicker across them.
    std::string frame = "\x1b[?25l";
    for (int row = 1; row <= screen_row_count; ++row) {
        append_cursor_move(frame, row, 1);
        for (std::uint8_t byte : screen.cells[row - 1])
            frame += g_code_page_437[byte];
    }
    append_cursor_move(frame, screen.row, screen.column);
    frame += "\x1b[?25h";
    return frame;
}

bool draw_frame(const Screen& screen) {
    std::string frame = build_frame(screen);
    std::lock_guard<std::mutex> lock(g_frame_lock);
    g_last_frame.swap(frame);
    if (g_frames_held)
        return true;
    return write_all(output_fd(), g_last_frame.data(), g_last_frame.size());
}

bool draw_last_frame_again() {
    // Cleared first: what a smaller terminal wrapped or scrolled may stand outside the frame.
    // Two writes, so that the watch needs no memory of its own.
    static const char clear[] = "\x1b[0m\x1b[2J";
    std::lock_guard<std::mutex> lock(g_frame_lock);
    if (g_last_frame.empty() || g_frames_held)
        return true;
    return write_all(output_fd(), clear, sizeof clear - 1) &&
           write_all(output_fd(), g_last_frame.data(), g_last_frame.size());
}

bool read_terminal_size(int fd, int& columns, int& rows) {
    struct winsize size;
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
        return false;
    columns = size.ws_col;
    rows = size.ws_row;
    return true;
}

MessageLine terminal_too_small_message(int columns, int rows) {
    MessageLine line;
    append_text(line, "plyconv needs a terminal of at least 80 columns and 25 rows; this one has ");
    append_number(line, columns);
    append_text(line, " columns and ");
    append_number(line, rows);
    append_text(line, " rows.\n");
    return line;
}

bool enter_raw_mode(int key_fd) {
    static bool restore_registered = false;
    if (g_raw_mode_on)
        return true;
    if (::tcgetattr(key_fd, &g_saved_settings) != 0)
        return false;
    struct termios raw = g_saved_settings;
    set_raw_mode(raw);
    if (::tcsetattr(key_fd, TCSAFLUSH, &raw) != 0)
        return false;
    // tcsetattr succeeds when any one change is made: raw mode is on only if all of them are.
    struct termios now;
    if (::tcgetattr(key_fd, &now) != 0 || !is_raw_mode(now)) {
        ::tcsetattr(key_fd, TCSAFLUSH, &g_saved_settings);
        return false;
    }
    g_terminal_fd = key_fd;
    g_raw_mode_on = true;
    {
        std::lock_guard<std::mutex> lock(g_frame_lock);
        g_frames_held = false;
    }
    if (!restore_registered) {
        std::atexit(restore_terminal); // an exit() from anywhere still restores
        restore_registered = true;
    }
    write_all(output_fd(), enter_alternate_screen, sizeof enter_alternate_screen - 1);
    return true;
}

void restore_terminal() {
    if (!g_raw_mode_on.exchange(false))
        return;
    // A terminal that has stopped taking output must not hold the way out: what cannot be
    // written is dropped, and the settings go back at once (TCSAFLUSH would first wait for the
    // output to drain). Keys typed during the run are dropped, so that the shell does not
    // read them.
    if (!write_all(output_fd(), leave_alternate_screen, sizeof leave_alternate_screen - 1))
        ::tcflush(g_terminal_fd, TCOFLUSH);
    ::tcflush(g_terminal_fd, TCIFLUSH);
    ::tcsetattr(g_terminal_fd, TCSANOW, &g_saved_settings);
}

void suspend_terminal() {
    std::lock_guard<std::mutex> lock(g_frame_lock);
    if (!g_raw_mode_on)
        return; // not in a run, or already the shell's
    g_frames_held = true;
    // From the background the shell has the terminal, with settings of its own; a change would
    // only raise SIGTTOU.
    if (terminal_is_ours(g_terminal_fd))
        restore_terminal();
}

bool resume_terminal(TakeBack when) {
    std::lock_guard<std::mutex> lock(g_frame_lock);
    if (!g_raw_mode_on && !g_frames_held)
        return false; // not in a run
    if (when == TakeBack::WhileHeld && !g_frames_held)
        return false;
    if (!terminal_is_ours(g_terminal_fd)) {
        // Continued in the background: the shell has the terminal, so nothing is written until
        // the program is in the foreground again. A change of its settings from here would only
        // raise SIGTTOU.
        g_frames_held = true;
        return false;
    }
    // The settings saved at the start, not read again: the shell's would be read now.
    struct termios raw = g_saved_settings;
    set_raw_mode(raw);
    // On before the change, so that a fatal signal meanwhile restores.
    const bool was_raw = g_raw_mode_on.exchange(true);
    if (::tcsetattr(g_terminal_fd, TCSANOW, &raw) != 0) {
        g_raw_mode_on = was_raw;
        g_frames_held = true;
        return false;
    }
    g_frames_held = false;
    write_all(output_fd(), enter_alternate_screen, sizeof enter_alternate_screen - 1);
    return true;
}

bool terminal_in_foreground() {
    return terminal_is_ours(g_terminal_fd);
}

bool terminal_held() {
    std::lock_guard<std::mutex> lock(g_frame_lock);
    return g_frames_held;
}

void install_fatal_signal_handlers() {
    for (int signal_number : g_fault_signals)
        catch_fatal_signal(signal_number, KeepIgnored::No);
    for (int signal_number : g_ending_signals)
        catch_fatal_signal(signal_number, KeepIgnored::Yes);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        catch_fatal_signal(signal_number, KeepIgnored::Yes);
}

void uninstall_fatal_signal_handlers() {
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (g_fatal_caught[signal_number])
            ::sigaction(signal_number, &g_saved_fatal_actions[signal_number], nullptr);
        g_fatal_caught[signal_number] = false;
    }
}
