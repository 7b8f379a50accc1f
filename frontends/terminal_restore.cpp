#include "frontends/terminal_restore.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "machine/machine.h"

namespace frontends {

namespace {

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
    // A frame was cut off in the middle (an escape sequence or a picture's
    // string may be open), and a descriptor made non-blocking for the view
    // with the flags it had.
    volatile sig_atomic_t output_cut = 0;
    int blocking_fd = -1;
    int blocking_flags = 0;
};

TerminalRestore g_restore;
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_resumed = 0;
// SIGTSTP came: the view stops at its next poll, where no frame is being
// written, rather than in the handler.
volatile sig_atomic_t g_stop_asked = 0;

// The signals that end the process by default: those the machine takes
// (it ends the run and gives everything back) and those of a fault.
machine::SignalList make_fatal_signals()
{
    machine::SignalList signals = machine::ending_signals();
    for (int s : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGSYS})
        signals.add(s);
    return signals;
}
const machine::SignalList fatal_signals = make_fatal_signals();
// The handler each had before, by signal number.
struct sigaction g_previous[_NSIG];
bool g_exit_hook = false;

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

// How long the way out waits for a terminal that does not read.
constexpr int give_back_ms = 300;

long monotonic_ms()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Writes through the terminal's non-blocking descriptor until `end_ms`.
void write_until(int fd, const char* data, size_t size, long end_ms)
{
    write_all(fd, data, size, static_cast<int>(std::max(end_ms - monotonic_ms(), 0L)));
}

// Puts standard output and error back and writes out what was held (to
// the terminal, which standard output is while it is held, through the
// view's descriptor that never blocks, until `end_ms`). From a signal
// handler (`in_signal`) nothing is allocated.
// With `into`, the bytes are handed over instead, for a view to write
// after what it still has to send.
void stop_holding(bool in_signal, long end_ms, std::string* into = nullptr)
{
    if (!g_restore.holding)
        return;
    g_restore.holding = 0;
    ::dup2(g_restore.real_stdout, 1);
    if (g_restore.real_stderr >= 0)
        ::dup2(g_restore.real_stderr, 2);
    int out = g_restore.tty_fd >= 0 ? g_restore.tty_fd : 1;
    if (into)
        *into += g_restore.held;
    else
        write_until(out, g_restore.held.data(), g_restore.held.size(), end_ms);
    if (!in_signal)
        g_restore.held.clear();
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(g_restore.hold_read, buffer, sizeof buffer);
        if (n > 0 && into) {
            into->append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n > 0) {
            write_until(out, buffer, static_cast<size_t>(n), end_ms);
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
    long end_ms = monotonic_ms() + give_back_ms;
    if (g_restore.output_cut) {
        // A string terminator closes a picture's string or cancels a
        // sequence that was cut, and the frame's synchronized update ends.
        static constexpr char close_cut[] = "\x1b\\\x1b[?2026l";
        write_until(g_restore.tty_fd, close_cut, sizeof close_cut - 1, end_ms);
        g_restore.output_cut = 0;
    }
    if (g_restore.alternate) {
        write_until(g_restore.tty_fd, leave_alternate_sequence, sizeof leave_alternate_sequence - 1, end_ms);
        g_restore.alternate = 0;
    }
    if (g_restore.termios_changed)
        ::tcsetattr(g_restore.tty_fd, TCSAFLUSH, &g_restore.original);
    stop_holding(in_signal, end_ms);
    if (g_restore.blocking_fd >= 0) {
        ::fcntl(g_restore.blocking_fd, F_SETFL, g_restore.blocking_flags);
        g_restore.blocking_fd = -1;
    }
}

void on_fatal_signal(int signal_number, siginfo_t* info, void* context);

void install_fatal_handler(int signal_number)
{
    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    ::sigaction(signal_number, &action, nullptr);
}

bool is_fatal_handler(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == on_fatal_signal;
}

// A signal that the machine handles itself (it ends the program through the
// normal exit, which gives the terminal back) goes to its handler; one that
// would kill the process gives the terminal back first.
void on_fatal_signal(int signal_number, siginfo_t* info, void* context)
{
    int saved_errno = errno;
    if (signal_number <= 0 || signal_number >= _NSIG)
        return;
    struct sigaction& previous = g_previous[signal_number];
    bool chained = false;
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) {
            previous.sa_sigaction(signal_number, info, context);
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
        if (!is_fatal_handler(now)) {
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

void on_stop(int)
{
    g_stop_asked = 1;
}

// Continued after a stop that this module did not see (SIGSTOP): the
// terminal's modes are ours again, and a picture is drawn anew.
void on_continue(int)
{
    int saved_errno = errno;
    if (g_restore.armed && g_restore.termios_changed)
        ::tcsetattr(g_restore.tty_fd, TCSADRAIN, &g_restore.ours);
    if (g_restore.alternate)
        g_resized = 1;
    errno = saved_errno;
}

void restore_at_exit()
{
    restore_terminal(false);
}

// Put in place at every view's start (a fork may have reset them since).
void install_handlers()
{
    for (int s : fatal_signals) {
        struct sigaction now {};
        ::sigaction(s, nullptr, &now);
        if (is_fatal_handler(now))
            continue;
        if (now.sa_handler == SIG_IGN && !(now.sa_flags & SA_SIGINFO))
            continue;
        g_previous[s] = now;
        install_fatal_handler(s);
    }
    struct sigaction resize {};
    resize.sa_handler = on_resize;
    sigemptyset(&resize.sa_mask);
    resize.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &resize, nullptr);
    struct sigaction stop {};
    ::sigaction(SIGTSTP, nullptr, &stop);
    if (stop.sa_handler == SIG_DFL) {
        stop.sa_handler = on_stop;
        sigemptyset(&stop.sa_mask);
        stop.sa_flags = SA_RESTART;
        ::sigaction(SIGTSTP, &stop, nullptr);
    }
    struct sigaction resume {};
    resume.sa_handler = on_continue;
    sigemptyset(&resume.sa_mask);
    resume.sa_flags = SA_RESTART;
    ::sigaction(SIGCONT, &resume, nullptr);
    if (!g_exit_hook) {
        g_exit_hook = true;
        std::atexit(restore_at_exit);
    }
}

// The stop and continue handlers go with the view: a process without a
// terminal view stops as any other.
void remove_stop_handlers()
{
    struct sigaction now {};
    ::sigaction(SIGTSTP, nullptr, &now);
    if (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == on_stop)
        ::signal(SIGTSTP, SIG_DFL);
    ::sigaction(SIGCONT, nullptr, &now);
    if (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == on_continue)
        ::signal(SIGCONT, SIG_DFL);
}

// Stops the process by SIGTSTP's default action and returns once it is
// continued.
void stop_process()
{
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction ours {};
    ::sigaction(SIGTSTP, &stop, &ours);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, SIGTSTP);
    sigset_t before;
    ::pthread_sigmask(SIG_UNBLOCK, &unblock, &before);
    ::raise(SIGTSTP);
    // Continued (or never stopped: an orphaned process group discards it).
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::sigaction(SIGTSTP, &ours, nullptr);
}

} // namespace

bool write_all(int fd, const char* data, size_t size, int limit_ms)
{
    long end_ms = monotonic_ms() + limit_ms;
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            long left = end_ms - monotonic_ms();
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && left > 0) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, static_cast<int>(left));
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void set_output_unfinished(bool cut)
{
    g_restore.output_cut = cut ? 1 : 0;
}

void restore_blocking_at_give_back(int fd, int flags)
{
    g_restore.blocking_flags = flags;
    g_restore.blocking_fd = fd;
}

void put_back_blocking()
{
    if (g_restore.blocking_fd >= 0) {
        ::fcntl(g_restore.blocking_fd, F_SETFL, g_restore.blocking_flags);
        g_restore.blocking_fd = -1;
    }
}

void take_terminal(int input_fd, int tty_fd, bool keyboard)
{
    install_handlers();
    g_restore.tty_fd = tty_fd;
    g_restore.termios_changed = false;
    g_restore.alternate = 0;
    if (::tcgetattr(input_fd, &g_restore.original) == 0) {
        termios t = g_restore.original;
        if (keyboard) {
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
        if (::tcsetattr(input_fd, TCSADRAIN, &t) == 0)
            g_restore.termios_changed = true;
    }
    g_restore.armed = true;
}

void give_terminal_back()
{
    std::fflush(stdout);
    std::fflush(stderr);
    restore_terminal(false);
    g_restore.armed = false;
    if (g_restore.hold_read >= 0) {
        ::close(g_restore.hold_read);
        ::close(g_restore.hold_write);
        g_restore.hold_read = g_restore.hold_write = -1;
    }
    remove_stop_handlers();
    // A stop asked for after the view's last poll is taken now.
    if (g_stop_asked) {
        g_stop_asked = 0;
        stop_process();
    }
}

bool stop_pending()
{
    return g_stop_asked != 0;
}

int suspend_character()
{
    if (!g_restore.armed || !g_restore.termios_changed || !(g_restore.original.c_lflag & ISIG) ||
        (g_restore.ours.c_lflag & ISIG))
        return -1;
    const cc_t c = g_restore.original.c_cc[VSUSP];
    return c == _POSIX_VDISABLE ? -1 : static_cast<int>(c);
}

void stop_for_job_control()
{
    g_stop_asked = 0;
    std::fflush(stdout);
    std::fflush(stderr);
    const bool was_alternate = g_restore.armed && g_restore.alternate;
    if (g_restore.armed) {
        if (g_restore.alternate)
            write_all(g_restore.tty_fd, leave_alternate_sequence, sizeof leave_alternate_sequence - 1);
        g_restore.alternate = 0;
        if (g_restore.termios_changed)
            ::tcsetattr(g_restore.tty_fd, TCSADRAIN, &g_restore.original);
        // What the machine wrote meanwhile is shown on the normal screen;
        // the view holds the console again when it comes back.
        if (g_restore.holding) {
            drain_hold_pipe();
            stop_holding(false, monotonic_ms() + give_back_ms);
        }
    }
    stop_process();
    if (g_restore.armed && g_restore.termios_changed)
        ::tcsetattr(g_restore.tty_fd, TCSADRAIN, &g_restore.ours);
    if (was_alternate)
        g_resumed = 1;
}

void set_alternate_shown(bool shown)
{
    g_restore.alternate = shown ? 1 : 0;
}

void hold_console_output()
{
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

void pump_console_output()
{
    if (g_restore.holding)
        drain_hold_pipe();
}

void take_console_output(std::string& into)
{
    if (!g_restore.holding)
        return;
    std::fflush(stdout);
    std::fflush(stderr);
    drain_hold_pipe();
    into += g_restore.held;
    g_restore.held.clear();
}

void release_console_output(std::string* into)
{
    if (g_restore.holding) {
        std::fflush(stdout);
        std::fflush(stderr);
        drain_hold_pipe();
        stop_holding(false, monotonic_ms() + give_back_ms, into);
    }
}

bool resize_pending()
{
    return g_resized != 0;
}

bool take_resize()
{
    if (!g_resized)
        return false;
    g_resized = 0;
    return true;
}

bool resume_pending()
{
    return g_resumed != 0;
}

bool take_resume()
{
    if (!g_resumed)
        return false;
    g_resumed = 0;
    return true;
}

} // namespace frontends
