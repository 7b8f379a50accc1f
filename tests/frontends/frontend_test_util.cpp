/*
 * Gives the front-end tests key names, ready-made monitor frames, a pseudo-terminal and a private
 * X server. The pseudo-terminal owns a reader thread that drains the master side into a buffer;
 * read_output hands that buffer over once the line falls quiet, and one mutex guards the buffer
 * and the arrival time. The same mutex is held across fork_quietly, so a child starts with the
 * reader outside its locked section. The X server is a child process that reports its display
 * number through a pipe, and its object ends and reaps it.
 */
#include "tests/frontends/frontend_test_util.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "tests/support/support.h"

namespace frontends_test {

std::string key_name(machine::Key key)
{
    using machine::Key;
    switch (key) {
    case Key::Up:
        return "up";
    case Key::Down:
        return "down";
    case Key::Left:
        return "left";
    case Key::Right:
        return "right";
    case Key::Tab:
        return "tab";
    case Key::Space:
        return "space";
    case Key::Return:
        return "return";
    case Key::Esc:
        return "esc";
    case Key::CtrlC:
        return "ctrl-c";
    case Key::RollUp:
        return "roll-up";
    case Key::RollDown:
        return "roll-down";
    case Key::Ins:
        return "ins";
    case Key::Del:
        return "del";
    case Key::Home:
        return "home";
    case Key::Comma:
        return "comma";
    case Key::Character:
        return "char";
    }
    return "?";
}

frontends::MonitorFrame picture_frame(int width, int height, int seed)
{
    support::Image image = support::test_picture(width, height, seed);
    frontends::MonitorFrame frame;
    frame.accelerator = true;
    frame.width = width;
    frame.height = height;
    frame.rgb = image.rgb;
    return frame;
}

frontends::MonitorFrame console_frame(const std::string& text)
{
    frontends::MonitorFrame frame;
    frame.console_text = text;
    return frame;
}

Pty::Pty(int columns, int rows)
{
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0)
        throw std::runtime_error("openpty");
    // A read on an empty master must return at once, because read_loop reads while it holds the
    // mutex that read_output needs. The flag also applies to the writes in type().
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    last_arrival_ = std::chrono::steady_clock::now();
    reader_ = std::thread([this] { read_loop(); });
    // Started threads allocate (the sanitizers' thread records); after
    // this the reader allocates only while it holds the mutex.
    while (!reading_)
        std::this_thread::yield();
}

Pty::~Pty()
{
    // The reader polls and reads master until it is joined, so the descriptors may be closed only
    // afterwards.
    stop_ = true;
    reader_.join();
    close(master);
    close(slave);
}

void Pty::read_loop()
{
    char buffer[65536];
    reading_ = true;
    while (!stop_) {
        if (paused_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        pollfd p{master, POLLIN, 0};
        // Polls without the mutex; the 5 ms limit bounds how late a change of stop_ or paused_ is
        // noticed.
        if (::poll(&p, 1, 5) <= 0)
            continue;
        // Read and keep under the lock, so that read_output never sees the
        // terminal drained while bytes are between the two.
        std::unique_lock<std::mutex> lock(mutex_);
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        collected_.append(buffer, static_cast<size_t>(n));
        last_arrival_ = std::chrono::steady_clock::now();
    }
}

pid_t Pty::fork_quietly()
{
    // The reader allocates only while it holds the mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    // The reader thread does not exist in the child, so the child must leave by exec or exit
    // without running ~Pty, whose join could not finish.
    return fork();
}

void Pty::resize(int columns, int rows)
{
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(master, TIOCSWINSZ, &size);
}

std::string Pty::read_output(int quiet_ms)
{
    auto quiet = std::chrono::milliseconds(quiet_ms);
    auto start = std::chrono::steady_clock::now();
    auto give_up = start + std::chrono::seconds(10);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard<std::mutex> lock(mutex_);
        auto now = std::chrono::steady_clock::now();
        // Quiet means nothing arrived for a while and nothing waits in the
        // terminal for the reader (on a busy machine it may lag behind).
        int waiting = 0;
        if (::ioctl(master, FIONREAD, &waiting) != 0)
            waiting = 0;
        // Quiet is counted from this call at the earliest: with the last byte 200 ms old and
        // quiet_ms 30, it still waits 30 ms for a reply. After 10 s it returns whatever has come,
        // as under endless output or a paused reader.
        if ((waiting == 0 && now - std::max(last_arrival_, start) >= quiet) || now > give_up) {
            std::string out;
            out.swap(collected_);
            return out;
        }
    }
}

void Pty::type(const std::string& bytes)
{
    if (::write(master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("write to pty");
}

bool have_program(const std::string& name)
{
    return support::shell("command -v " + name + " >/dev/null 2>&1") == 0;
}

PrivateX::PrivateX()
{
    if (!have_program("Xvfb"))
        return;
    int p[2];
    if (pipe(p) != 0)
        return;
    const std::string fd = std::to_string(p[1]); // the child allocates nothing
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlive the test
        close(p[0]);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's write end closed, a child that dies early gives end of file here instead
    // of a full wait.
    close(p[1]);
    std::string number;
    char c;
    pollfd wait_for{p[0], POLLIN, 0};
    // The 10 s limit applies to each byte. Reading "99" and a newline gives display ":99".
    while (::poll(&wait_for, 1, 10000) > 0 && ::read(p[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(p[0]);
    if (!number.empty())
        display_ = ":" + number;
}

PrivateX::~PrivateX()
{
    stop();
}

void PrivateX::stop()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    // Makes a second stop, such as the destructor's, do nothing, and turns ok() false; display_
    // keeps its text.
    pid_ = -1;
}

} // namespace frontends_test
