#include "frontends/frontend_terminal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace frontends {

using machine::InputSink;
using machine::Key;
using machine::Machine;

// ---------------------------------------------------------------- keys

namespace {

std::optional<TerminalKey> single_byte_key(unsigned char c)
{
    switch (c) {
    case 0x03:
        return TerminalKey{Key::CtrlC};
    case 0x09:
        return TerminalKey{Key::Tab};
    case 0x0A:
    case 0x0D:
        return TerminalKey{Key::Return};
    case 0x20:
        return TerminalKey{Key::Space};
    default:
        if (c > 0x20 && c < 0x7F)
            return TerminalKey{Key::Character, static_cast<char>(c)};
        return std::nullopt; // other control bytes, DEL, UTF-8 text
    }
}

// CSI parameters "a;b": the first and the xterm modifier (1 + bit 0 SHIFT).
void csi_parameters(const std::string& parameters, int& first, bool& shift)
{
    first = 0;
    int modifier = 1;
    size_t semicolon = parameters.find(';');
    auto number = [](const std::string& text) {
        int value = 0;
        for (char c : text) {
            if (c < '0' || c > '9')
                break;
            value = std::min(value * 10 + (c - '0'), 1000);
        }
        return value;
    };
    first = number(parameters.substr(0, semicolon));
    if (semicolon != std::string::npos)
        modifier = std::max(1, number(parameters.substr(semicolon + 1)));
    shift = ((modifier - 1) & 1) != 0;
}

std::optional<TerminalKey> csi_key(const std::string& parameters, char final_byte)
{
    int first;
    bool shift;
    csi_parameters(parameters, first, shift);
    switch (final_byte) {
    case 'A':
        return TerminalKey{Key::Up, 0, shift};
    case 'B':
        return TerminalKey{Key::Down, 0, shift};
    case 'C':
        return TerminalKey{Key::Right, 0, shift};
    case 'D':
        return TerminalKey{Key::Left, 0, shift};
    case 'H':
        return TerminalKey{Key::Home, 0, shift};
    case 'Z':
        return TerminalKey{Key::Tab, 0, true};
    case '~':
        switch (first) {
        case 1:
        case 7:
            return TerminalKey{Key::Home, 0, shift};
        case 2:
            return TerminalKey{Key::Ins, 0, shift};
        case 3:
            return TerminalKey{Key::Del, 0, shift};
        // ROLL UP moves the text up, showing what follows: the PC's Page Down.
        case 5:
            return TerminalKey{Key::RollDown, 0, shift};
        case 6:
            return TerminalKey{Key::RollUp, 0, shift};
        default:
            return std::nullopt;
        }
    default:
        return std::nullopt; // function keys, reports, mouse
    }
}

std::optional<TerminalKey> ss3_key(char c)
{
    switch (c) {
    case 'A':
        return TerminalKey{Key::Up};
    case 'B':
        return TerminalKey{Key::Down};
    case 'C':
        return TerminalKey{Key::Right};
    case 'D':
        return TerminalKey{Key::Left};
    case 'H':
        return TerminalKey{Key::Home};
    case 'M':
        return TerminalKey{Key::Return};
    default:
        if (c >= 'p' && c <= 'y') // the keypad's digits in application mode
            return TerminalKey{Key::Character, static_cast<char>('0' + (c - 'p'))};
        return std::nullopt;
    }
}

} // namespace

std::vector<TerminalKey> TerminalKeyDecoder::feed(const std::string& bytes, Clock::time_point now)
{
    std::vector<TerminalKey> keys;
    if (bytes.empty())
        return keys;
    pending_ += bytes;
    pending_since_ = now;
    decode(keys, false);
    return keys;
}

std::vector<TerminalKey> TerminalKeyDecoder::expire(Clock::time_point now)
{
    std::vector<TerminalKey> keys;
    if (!pending_.empty() && now - pending_since_ >= esc_timeout)
        decode(keys, true);
    return keys;
}

std::optional<TerminalKeyDecoder::Clock::time_point> TerminalKeyDecoder::deadline() const
{
    if (pending_.empty())
        return std::nullopt;
    return pending_since_ + esc_timeout;
}

void TerminalKeyDecoder::decode(std::vector<TerminalKey>& keys, bool final)
{
    size_t at = 0;
    auto push = [&keys](std::optional<TerminalKey> key) {
        if (key)
            keys.push_back(*key);
    };
    while (at < pending_.size()) {
        unsigned char c = static_cast<unsigned char>(pending_[at]);
        if (c != 0x1B) {
            push(single_byte_key(c));
            ++at;
            continue;
        }
        size_t left = pending_.size() - at;
        if (left == 1) {
            if (!final)
                break;
            keys.push_back({Key::Esc});
            ++at;
            continue;
        }
        char introducer = pending_[at + 1];
        if (introducer == '[') {
            size_t end = at + 2;
            while (end < pending_.size() && !(static_cast<unsigned char>(pending_[end]) >= 0x40 &&
                                              static_cast<unsigned char>(pending_[end]) <= 0x7E))
                ++end;
            if (end < pending_.size()) {
                push(csi_key(pending_.substr(at + 2, end - at - 2), pending_[end]));
                at = end + 1;
                continue;
            }
        } else if (introducer == 'O') {
            if (left >= 3) {
                push(ss3_key(pending_[at + 2]));
                at += 3;
                continue;
            }
        } else {
            // ESC before anything else (another ESC, ALT with a key): ESC alone.
            keys.push_back({Key::Esc});
            ++at;
            continue;
        }
        // An unfinished sequence: wait for the rest, or, when no more came in
        // time, it was ESC typed alone followed by ordinary keys.
        if (!final)
            break;
        keys.push_back({Key::Esc});
        ++at;
    }
    pending_.erase(0, at);
}

void HeldKeyTracker::arrived(Key key, bool shift, Clock::time_point now, InputSink& sink)
{
    if (key_ && *key_ == key) {
        auto gap = now - last_;
        if (gap < hold_)
            hold_ = std::clamp<Clock::duration>(2 * gap, min_hold, max_hold);
    } else {
        if (key_)
            sink.key_held(*key_, false);
        key_ = key;
        sink.key_held(key, true);
    }
    if (shift != shift_) {
        shift_ = shift;
        sink.shift_held(shift);
    }
    last_ = now;
}

void HeldKeyTracker::expire(Clock::time_point now, InputSink& sink)
{
    if (key_ && now >= last_ + hold_)
        release_all(sink);
}

void HeldKeyTracker::release_all(InputSink& sink)
{
    if (key_)
        sink.key_held(*key_, false);
    key_.reset();
    if (shift_)
        sink.shift_held(false);
    shift_ = false;
}

std::optional<HeldKeyTracker::Clock::time_point> HeldKeyTracker::deadline() const
{
    if (!key_)
        return std::nullopt;
    return last_ + hold_;
}

// ---------------------------------------------------------------- picture

CellGrid fit_picture(const MonitorFrame& frame, int columns, int rows)
{
    CellGrid grid;
    grid.columns = std::max(columns, 0);
    grid.rows = std::max(rows, 0);
    size_t cells = static_cast<size_t>(grid.columns) * grid.rows;
    grid.upper.assign(cells, 0);
    grid.lower.assign(cells, 0);
    int w = frame.width, h = frame.height;
    int canvas_w = grid.columns, canvas_h = 2 * grid.rows;
    if (w <= 0 || h <= 0 || cells == 0 || frame.rgb.size() < static_cast<size_t>(w) * h * 3)
        return grid;
    double scale = std::min(static_cast<double>(canvas_w) / w, static_cast<double>(canvas_h) / h);
    int out_w = std::clamp(static_cast<int>(w * scale), 1, canvas_w);
    int out_h = std::clamp(static_cast<int>(h * scale), 1, canvas_h);
    int x0 = (canvas_w - out_w) / 2, y0 = (canvas_h - out_h) / 2;

    // Each shown pixel is the mean of the picture pixels it covers.
    std::vector<int> from_x(out_w + 1), from_y(out_h + 1);
    for (int i = 0; i <= out_w; ++i)
        from_x[i] = static_cast<int>(static_cast<int64_t>(i) * w / out_w);
    for (int i = 0; i <= out_h; ++i)
        from_y[i] = static_cast<int>(static_cast<int64_t>(i) * h / out_h);
    std::vector<uint32_t> sums(static_cast<size_t>(out_w) * 4);
    for (int oy = 0; oy < out_h; ++oy) {
        int ya = from_y[oy], yb = std::max(from_y[oy + 1], ya + 1);
        std::fill(sums.begin(), sums.end(), 0);
        for (int y = ya; y < yb; ++y) {
            const uint8_t* row = &frame.rgb[static_cast<size_t>(y) * w * 3];
            for (int ox = 0; ox < out_w; ++ox) {
                int xa = from_x[ox], xb = std::max(from_x[ox + 1], xa + 1);
                uint32_t* s = &sums[static_cast<size_t>(ox) * 4];
                for (int x = xa; x < xb; ++x) {
                    s[0] += row[x * 3];
                    s[1] += row[x * 3 + 1];
                    s[2] += row[x * 3 + 2];
                    ++s[3];
                }
            }
        }
        int canvas_y = y0 + oy;
        auto& half = (canvas_y & 1) ? grid.lower : grid.upper;
        uint32_t* line = &half[static_cast<size_t>(canvas_y / 2) * grid.columns];
        for (int ox = 0; ox < out_w; ++ox) {
            const uint32_t* s = &sums[static_cast<size_t>(ox) * 4];
            uint32_t n = s[3];
            line[x0 + ox] = ((s[0] + n / 2) / n) << 16 | ((s[1] + n / 2) / n) << 8 | ((s[2] + n / 2) / n);
        }
    }
    return grid;
}

// ---------------------------------------------------------------- restoring

namespace {

constexpr char enter_sequence[] = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J";
constexpr char leave_sequence[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

// What it takes to give the terminal back, kept where a signal handler can
// reach it: only async-signal-safe calls use it.
struct TerminalRestore {
    bool armed = false;
    int tty_fd = -1;
    bool termios_changed = false;
    termios original{};
    termios ours{};
    volatile sig_atomic_t alternate = 0;
    // Standard output and error while held back: the real ones, and the
    // pipe that collects what the machine writes meanwhile.
    volatile sig_atomic_t holding = 0;
    int real_stdout = -1;
    int real_stderr = -1;
    int hold_read = -1;
    int hold_write = -1;
    std::string held; // taken out of the pipe, not yet written
};

TerminalRestore g_restore;
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_resumed = 0;

const int fatal_signals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGINT};
struct sigaction g_previous[std::size(fatal_signals)];
bool g_exit_hook = false;

void write_all(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// Moves what waits in the hold pipe into `held`.
void drain_hold_pipe()
{
    if (g_restore.hold_read < 0)
        return;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(g_restore.hold_read, buffer, sizeof buffer);
        if (n > 0) {
            g_restore.held.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
}

// Puts standard output and error back and writes out what was held.
// From a signal handler (`in_signal`) nothing is allocated.
void stop_holding(bool in_signal)
{
    if (!g_restore.holding)
        return;
    g_restore.holding = 0;
    ::dup2(g_restore.real_stdout, 1);
    if (g_restore.real_stderr >= 0)
        ::dup2(g_restore.real_stderr, 2);
    write_all(1, g_restore.held.data(), g_restore.held.size());
    if (!in_signal)
        g_restore.held.clear();
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(g_restore.hold_read, buffer, sizeof buffer);
        if (n > 0) {
            write_all(1, buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
}

// Everything back as it was found. Async-signal-safe for `in_signal`.
void restore_terminal(bool in_signal)
{
    if (!g_restore.armed)
        return;
    if (g_restore.alternate) {
        write_all(g_restore.tty_fd, leave_sequence, sizeof leave_sequence - 1);
        g_restore.alternate = 0;
    }
    if (g_restore.termios_changed)
        ::tcsetattr(g_restore.tty_fd, TCSAFLUSH, &g_restore.original);
    stop_holding(in_signal);
}

void on_fatal_signal(int signal_number);

void install_fatal_handler(int signal_number)
{
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
}

// A signal that the machine handles itself (it ends the program through the
// normal exit, which gives the terminal back) goes to its handler; one that
// would kill the process gives the terminal back first.
void on_fatal_signal(int signal_number)
{
    int saved_errno = errno;
    size_t i = 0;
    while (i < std::size(fatal_signals) && fatal_signals[i] != signal_number)
        ++i;
    if (i == std::size(fatal_signals))
        return;
    struct sigaction& previous = g_previous[i];
    bool chained = false;
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) {
            siginfo_t info{};
            info.si_signo = signal_number;
            previous.sa_sigaction(signal_number, &info, nullptr);
            chained = true;
        }
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal_number);
        chained = true;
    }
    if (chained) {
        // The machine's handler may have changed what the next one does.
        struct sigaction now {};
        ::sigaction(signal_number, nullptr, &now);
        if (now.sa_handler != on_fatal_signal) {
            previous = now;
            install_fatal_handler(signal_number);
        }
        errno = saved_errno;
        return;
    }
    restore_terminal(true);
    g_restore.armed = false;
    ::signal(signal_number, SIG_DFL);
    errno = saved_errno;
    ::raise(signal_number);
}

void on_resize(int)
{
    g_resized = 1;
}

// Ctrl-Z (only when the terminal still makes signals of keys): give the
// terminal back while stopped, take it again when continued.
void on_stop(int)
{
    int saved_errno = errno;
    bool was_alternate = g_restore.alternate;
    if (g_restore.armed) {
        if (g_restore.alternate)
            write_all(g_restore.tty_fd, leave_sequence, sizeof leave_sequence - 1);
        g_restore.alternate = 0;
        if (g_restore.termios_changed)
            ::tcsetattr(g_restore.tty_fd, TCSADRAIN, &g_restore.original);
    }
    ::signal(SIGTSTP, SIG_DFL);
    ::raise(SIGTSTP);
    // Continued.
    ::signal(SIGTSTP, on_stop);
    if (g_restore.armed && g_restore.termios_changed)
        ::tcsetattr(g_restore.tty_fd, TCSADRAIN, &g_restore.ours);
    if (was_alternate)
        g_resumed = 1;
    errno = saved_errno;
}

void restore_at_exit()
{
    restore_terminal(false);
}

// Put in place at every view's start (a fork may have reset them since).
void install_handlers()
{
    for (size_t i = 0; i < std::size(fatal_signals); ++i) {
        int s = fatal_signals[i];
        struct sigaction now {};
        ::sigaction(s, nullptr, &now);
        if (now.sa_handler == on_fatal_signal)
            continue;
        if (now.sa_handler == SIG_IGN && !(now.sa_flags & SA_SIGINFO))
            continue;
        g_previous[i] = now;
        install_fatal_handler(s);
    }
    struct sigaction resize {};
    resize.sa_handler = on_resize;
    sigemptyset(&resize.sa_mask);
    resize.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &resize, nullptr);
    struct sigaction stop {};
    ::sigaction(SIGTSTP, nullptr, &stop);
    if (stop.sa_handler == SIG_DFL)
        ::signal(SIGTSTP, on_stop);
    if (!g_exit_hook) {
        g_exit_hook = true;
        std::atexit(restore_at_exit);
    }
}

bool terminal_size(int fd, int& columns, int& rows)
{
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
        return false;
    columns = size.ws_col;
    rows = size.ws_row;
    return true;
}

} // namespace

// ---------------------------------------------------------------- the view

std::unique_ptr<TerminalFrontend> TerminalFrontend::open(bool keyboard)
{
    int input_fd = -1, output_fd = -1;
    bool hold = false;
    if (isatty(0))
        input_fd = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    else
        input_fd = ::open("/dev/tty", O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (isatty(1)) {
        output_fd = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
        hold = true;
    } else {
        output_fd = ::open("/dev/tty", O_WRONLY | O_CLOEXEC | O_NOCTTY);
    }
    if (input_fd < 0 || output_fd < 0) {
        if (input_fd >= 0)
            ::close(input_fd);
        if (output_fd >= 0)
            ::close(output_fd);
        return nullptr;
    }
    auto view = std::make_unique<TerminalFrontend>(input_fd, output_fd, keyboard, hold);
    return view;
}

TerminalFrontend::TerminalFrontend(int input_fd, int output_fd, bool keyboard, bool hold_console)
    : input_fd_(input_fd), output_fd_(output_fd), keyboard_(keyboard), hold_console_(hold_console)
{
    install_handlers();
    g_restore.tty_fd = output_fd_;
    g_restore.termios_changed = false;
    g_restore.alternate = 0;
    if (::tcgetattr(input_fd_, &g_restore.original) == 0) {
        termios t = g_restore.original;
        if (keyboard_) {
            // Raw input, so that Ctrl-C, TAB and ESC arrive as bytes; output
            // processing stays, so console lines still end at the margin.
            t.c_iflag &=
                ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
            t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        } else {
            // Keys typed meanwhile must not scribble over the picture.
            t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
        }
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        g_restore.ours = t;
        if (::tcsetattr(input_fd_, TCSADRAIN, &t) == 0)
            g_restore.termios_changed = true;
    }
    g_restore.armed = true;
    if (!terminal_size(output_fd_, columns_, rows_)) {
        columns_ = 80;
        rows_ = 24;
    }
}

TerminalFrontend::~TerminalFrontend()
{
    shutdown();
}

void TerminalFrontend::shutdown()
{
    if (!active_)
        return;
    active_ = false;
    std::fflush(stdout);
    std::fflush(stderr);
    restore_terminal(false);
    g_restore.armed = false;
    alternate_ = false;
    if (g_restore.hold_read >= 0) {
        ::close(g_restore.hold_read);
        ::close(g_restore.hold_write);
        g_restore.hold_read = g_restore.hold_write = -1;
    }
    ::close(input_fd_);
    ::close(output_fd_);
}

void TerminalFrontend::write_out(const std::string& bytes)
{
    write_all(output_fd_, bytes.data(), bytes.size());
}

void TerminalFrontend::enter_alternate()
{
    if (hold_console_) {
        std::fflush(stdout);
        std::fflush(stderr);
        if (g_restore.hold_read < 0) {
            int p[2];
            if (::pipe2(p, O_CLOEXEC) == 0) {
                ::fcntl(p[0], F_SETFL, ::fcntl(p[0], F_GETFL) | O_NONBLOCK);
                ::fcntl(p[1], F_SETPIPE_SZ, 1 << 20);
                g_restore.hold_read = p[0];
                g_restore.hold_write = p[1];
                g_restore.real_stdout = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
                g_restore.real_stderr = isatty(2) ? ::fcntl(2, F_DUPFD_CLOEXEC, 3) : -1;
            }
        }
        if (g_restore.hold_read >= 0 && g_restore.real_stdout >= 0) {
            ::dup2(g_restore.hold_write, 1);
            if (g_restore.real_stderr >= 0)
                ::dup2(g_restore.hold_write, 2);
            g_restore.holding = 1;
        }
    }
    write_out(enter_sequence);
    alternate_ = true;
    g_restore.alternate = 1;
    shown_ = CellGrid{};
}

void TerminalFrontend::leave_alternate()
{
    write_out(leave_sequence);
    alternate_ = false;
    g_restore.alternate = 0;
    if (g_restore.holding) {
        std::fflush(stdout);
        std::fflush(stderr);
        drain_hold_pipe();
        stop_holding(false);
    }
}

void TerminalFrontend::pump_console()
{
    if (g_restore.holding)
        drain_hold_pipe();
}

void TerminalFrontend::show(MonitorFrame frame)
{
    if (!active_)
        return;
    if (g_resumed) {
        g_resumed = 0;
        alternate_ = false;
    }
    if (!frame.accelerator) {
        if (alternate_)
            leave_alternate();
        last_frame_ = std::move(frame);
        return;
    }
    bool everything = false;
    if (!alternate_) {
        enter_alternate();
        everything = true;
    }
    if (g_resized) {
        g_resized = 0;
        int c, r;
        if (terminal_size(output_fd_, c, r) && (c != columns_ || r != rows_)) {
            columns_ = c;
            rows_ = r;
            write_out("\x1b[0m\x1b[2J");
            everything = true;
        }
    }
    last_frame_ = std::move(frame);
    CellGrid grid = fit_picture(last_frame_, columns_, rows_);
    if (everything || grid.columns != shown_.columns || grid.rows != shown_.rows)
        shown_ = CellGrid{};
    std::swap(grid, shown_);
    // `grid` is now what the terminal shows, `shown_` what it is to show.
    std::string out;
    bool fresh = grid.upper.empty();
    int cursor_row = -1, cursor_column = -1;
    int64_t fg = -1, bg = -1;
    char buffer[64];
    for (int row = 0; row < shown_.rows; ++row) {
        for (int column = 0; column < shown_.columns; ++column) {
            size_t i = static_cast<size_t>(row) * shown_.columns + column;
            uint32_t up = shown_.upper[i], low = shown_.lower[i];
            if (!fresh && grid.upper[i] == up && grid.lower[i] == low)
                continue;
            if (row != cursor_row || column != cursor_column) {
                std::snprintf(buffer, sizeof buffer, "\x1b[%d;%dH", row + 1, column + 1);
                out += buffer;
            }
            if (up != fg && low != bg)
                std::snprintf(buffer, sizeof buffer, "\x1b[38;2;%u;%u;%u;48;2;%u;%u;%um", up >> 16,
                              (up >> 8) & 0xFF, up & 0xFF, low >> 16, (low >> 8) & 0xFF, low & 0xFF);
            else if (up != fg)
                std::snprintf(buffer, sizeof buffer, "\x1b[38;2;%u;%u;%um", up >> 16, (up >> 8) & 0xFF,
                              up & 0xFF);
            else if (low != bg)
                std::snprintf(buffer, sizeof buffer, "\x1b[48;2;%u;%u;%um", low >> 16, (low >> 8) & 0xFF,
                              low & 0xFF);
            else
                buffer[0] = 0;
            out += buffer;
            fg = up;
            bg = low;
            out += "\xE2\x96\x80"; // ▀
            cursor_row = row;
            cursor_column = column + 1 < shown_.columns ? column + 1 : -1;
        }
    }
    if (!out.empty()) {
        out += "\x1b[0m";
        write_out(out);
    }
}

void TerminalFrontend::refresh(Machine& machine, bool force)
{
    machine_ = &machine;
    auto now = RedrawPacer::Clock::now();
    if (!force && !pacer_.due(now) && !g_resized) {
        refresh_skipped_ = true;
        return;
    }
    refresh_skipped_ = false;
    if (!active_)
        return;
    show(capture_monitor(machine, false));
    pacer_.drawn(now, RedrawPacer::Clock::now());
}

void TerminalFrontend::redraw_if_resized()
{
    if (!active_)
        return;
    auto now = RedrawPacer::Clock::now();
    if (refresh_skipped_ && machine_ && pacer_.due(now)) {
        refresh(*machine_, false);
    } else if ((g_resized || g_resumed) && last_frame_.accelerator) {
        MonitorFrame again = last_frame_;
        show(std::move(again));
    }
}

bool TerminalFrontend::take_input(InputSink& sink)
{
    auto now = TerminalKeyDecoder::Clock::now();
    std::string bytes;
    if (keyboard_ && active_) {
        char buffer[256];
        for (;;) {
            pollfd p{input_fd_, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN))
                break;
            ssize_t n = ::read(input_fd_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            bytes.append(buffer, static_cast<size_t>(n));
        }
    }
    bool any = false;
    auto deliver = [&](const std::vector<TerminalKey>& keys) {
        any = any || !keys.empty();
        for (const auto& k : keys) {
            bool cursor = k.key == Key::Up || k.key == Key::Down || k.key == Key::Left || k.key == Key::Right;
            if (cursor)
                held_.arrived(k.key, k.shift, now, sink);
            else
                held_.release_all(sink);
            sink.key_pressed(k.key, k.character, k.shift);
        }
    };
    deliver(decoder_.feed(bytes, now));
    deliver(decoder_.expire(now));
    bool was_held = held_.deadline().has_value();
    held_.expire(now, sink);
    return any || (was_held && !held_.deadline());
}

void TerminalFrontend::poll(InputSink& sink)
{
    take_input(sink);
    pump_console();
    redraw_if_resized();
}

void TerminalFrontend::wait(InputSink& sink, int timeout_ms)
{
    using Clock = TerminalKeyDecoder::Clock;
    auto end = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    for (;;) {
        bool delivered = take_input(sink);
        pump_console();
        redraw_if_resized();
        auto now = Clock::now();
        if (delivered || now >= end)
            return;
        auto wake = end;
        if (auto d = decoder_.deadline())
            wake = std::min(wake, *d);
        if (auto d = held_.deadline())
            wake = std::min(wake, *d);
        if (refresh_skipped_ && machine_)
            wake = std::min(wake, now + pacer_.period());
        int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wake - now).count());
        pollfd p{input_fd_, POLLIN, 0};
        int ready = ::poll(&p, keyboard_ && active_ ? 1 : 0, std::max(ms, 0));
        if (ready > 0) {
            take_input(sink);
            return; // a key came: let the machine take it
        }
    }
}

} // namespace frontends
