#include "frontends/frontend_terminal.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "frontends/terminal_restore.h"

namespace frontends {

using machine::InputSink;
using machine::Key;
using machine::Machine;

namespace {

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
    take_terminal(input_fd_, output_fd_, keyboard_);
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
    give_terminal_back();
    alternate_ = false;
    ::close(input_fd_);
    ::close(output_fd_);
}

void TerminalFrontend::write_out(const std::string& bytes)
{
    write_all(output_fd_, bytes.data(), bytes.size());
}

void TerminalFrontend::enter_alternate()
{
    if (hold_console_)
        hold_console_output();
    write_out(enter_alternate_sequence);
    alternate_ = true;
    set_alternate_shown(true);
    shown_ = CellGrid{};
}

void TerminalFrontend::leave_alternate()
{
    write_out(leave_alternate_sequence);
    alternate_ = false;
    set_alternate_shown(false);
    release_console_output();
}

void TerminalFrontend::pump_console()
{
    pump_console_output();
}

void TerminalFrontend::show(MonitorFrame frame)
{
    if (!active_)
        return;
    if (take_resume())
        alternate_ = false;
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
    if (take_resize()) {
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
    if (!force && !pacer_.due(now) && !resize_pending()) {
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
    } else if ((resize_pending() || resume_pending()) && last_frame_.accelerator) {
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
