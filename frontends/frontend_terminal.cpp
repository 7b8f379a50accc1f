#include "frontends/frontend_terminal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "frontends/terminal_restore.h"
#include "machine/board.h"

namespace frontends {

using machine::InputSink;
using machine::Key;
using machine::Machine;

namespace {

// A size of zero columns or rows counts as unknown, like a failed call; the outputs are then left
// untouched.
bool terminal_size(int fd, int& columns, int& rows)
{
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
        return false;
    columns = size.ws_col;
    rows = size.ws_row;
    return true;
}

// Video memory as a ring unrolled from the pixel `phase`: row r holds the
// pixels from phase + r * pitch on (around the end of memory), and there
// are `extra` rows more than memory holds, so that a screen wrapping
// around the end of memory is still one rectangle of the picture. False
// without a board, a pitch or 32-bit pixels.
bool capture_unrolled_memory(const machine::Board& board, uint32_t phase, int extra,
                             VideoMemoryPicture& picture)
{
    const machine::ScanOut s = board.scan_out();
    const uint32_t total = board.vram_size() / 4;
    if (!board.present() || s.pitch <= 0 || total < static_cast<uint32_t>(s.pitch) || total == 0)
        return false;
    const uint32_t pitch = static_cast<uint32_t>(s.pitch);
    picture.width = s.pitch;
    picture.height = static_cast<int>((total + pitch - 1) / pitch) + std::max(extra, 0);
    picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
    const uint8_t* vram = board.vram().data();
    uint8_t* out = picture.rgb.data();
    uint32_t at = phase % total;
    for (size_t n = static_cast<size_t>(picture.width) * picture.height; n > 0; --n, out += 3) {
        const uint8_t* in = vram + static_cast<size_t>(at) * 4;
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        if (++at == total)
            at = 0;
    }
    return true;
}

} // namespace

std::unique_ptr<TerminalFrontend> TerminalFrontend::open(bool keyboard, TerminalGraphics graphics,
                                                         std::string* refusal)
{
    const char* term = std::getenv("TERM");
    bool known = true;
    // A terminal that says it is none gets no questions either.
    if (colours_from_environment(term, std::getenv("COLORTERM"), known) == TerminalColours::None &&
        (graphics == TerminalGraphics::Auto || graphics == TerminalGraphics::Blocks)) {
        if (refusal)
            *refusal = std::string("the terminal (TERM=") + (term ? term : "") +
                       ") shows no colours; the monitor is not shown";
        return nullptr;
    }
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
    output_fd = nonblocking_terminal_output(output_fd); // the questions too never wait
    if (input_fd < 0 || output_fd < 0) {
        put_back_blocking();
        if (input_fd >= 0)
            ::close(input_fd);
        if (output_fd >= 0)
            ::close(output_fd);
        return nullptr;
    }
    TerminalCapabilities caps = probe_terminal(input_fd, output_fd, graphics, term, std::getenv("COLORTERM"));
    if (caps.graphics == TerminalGraphics::Sixel && !sixel_available())
        caps.graphics = TerminalGraphics::Blocks;
    if (caps.graphics == TerminalGraphics::Blocks && caps.colours == TerminalColours::None) {
        if (refusal)
            *refusal = std::string("the terminal (TERM=") + (term ? term : "") +
                       ") tells of no colours; the monitor is not shown";
        put_back_blocking();
        ::close(input_fd);
        ::close(output_fd);
        return nullptr;
    }
    return std::make_unique<TerminalFrontend>(input_fd, output_fd, keyboard, hold, caps);
}

TerminalFrontend::TerminalFrontend(int input_fd, int output_fd, bool keyboard, bool hold_console,
                                   TerminalCapabilities capabilities)
    : input_fd_(input_fd), output_fd_(nonblocking_terminal_output(output_fd)), writer_(output_fd_),
      keyboard_(keyboard), hold_console_(hold_console), caps_(capabilities),
      cells_(capabilities.colours == TerminalColours::Palette256 ? CellColours::Palette256
                                                                 : CellColours::Direct),
      kitty_(capabilities.cell_width, capabilities.cell_height, capabilities.kitty_frames),
      sixel_(capabilities.cell_width, capabilities.cell_height)
{
    take_terminal(input_fd_, output_fd_, keyboard_);
    // The machine's console text too reaches the terminal only through the
    // view's writer, so that a terminal that does not read holds back no
    // write of the machine's.
    if (hold_console_)
        hold_console_output();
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
    // What a terminal that does not read has not taken by then is dropped.
    writer_.finish(std::chrono::milliseconds(200));
    give_terminal_back();
    alternate_ = false;
    ::close(input_fd_);
    ::close(output_fd_);
}

void TerminalFrontend::write_out(const std::string& bytes)
{
    writer_.write(bytes);
}

void TerminalFrontend::enter_alternate()
{
    pump_console(); // what was printed so far belongs on the normal screen
    write_out(enter_alternate_sequence);
    alternate_ = true;
    set_alternate_shown(true);
    cells_.forget();
    kitty_.forget();
    sixel_.forget();
}

void TerminalFrontend::leave_alternate()
{
    if (caps_.graphics == TerminalGraphics::Kitty)
        write_out(KittyPainter::remove());
    write_out(leave_alternate_sequence);
    alternate_ = false;
    set_alternate_shown(false);
    owed_show_ = false;
    // What was held goes out after the frames still on their way.
    pump_console();
}

void TerminalFrontend::pump_console()
{
    pump_console_output();
    if (!alternate_ && hold_console_) {
        std::string text;
        take_console_output(text);
        write_out(text);
    }
}

std::string TerminalFrontend::paint_picture()
{
    const MonitorFrame& f = last_frame_;
    switch (caps_.graphics) {
    case TerminalGraphics::Kitty: {
        if (f.width <= 0 || f.height <= 0) {
            kitty_.forget();
            return KittyPainter::remove();
        }
        // Video memory where the screen lies in it whole, so that a scroll
        // only moves the placement; else the screen's own picture.
        if (have_memory_ && f.origin_x + f.width <= memory_.width && f.origin_y + f.height <= memory_.height)
            return kitty_.paint(memory_.rgb.data(), memory_.width, memory_.height, f.origin_x, f.origin_y,
                                f.width, f.height, columns_, rows_);
        // Here the visible part runs past an edge of video memory, or no memory was captured. In
        // memory 1024 wide, an origin at column 512 with a width of 640 would end at 1152, so the
        // frame's own pixels are sent.
        return kitty_.paint(f.rgb.data(), f.width, f.height, 0, 0, f.width, f.height, columns_, rows_);
    }
    case TerminalGraphics::Sixel:
        if (f.width <= 0 || f.height <= 0) {
            sixel_.forget();
            return "\x1b[0m\x1b[2J";
        }
        return sixel_.paint(f.rgb, f.width, f.height, columns_, rows_);
    default:
        return cells_.paint(fit_picture(f, columns_, rows_));
    }
}

void TerminalFrontend::show(MonitorFrame frame, const VideoMemoryPicture* memory)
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
    if (!alternate_)
        enter_alternate();
    last_frame_ = std::move(frame);
    if (memory) {
        memory_.width = memory->width;
        memory_.height = memory->height;
        memory_.rgb = memory->rgb;
        have_memory_ = true;
    }
    draw();
}

void TerminalFrontend::draw()
{
    if (!writer_.flush()) {
        owed_show_ = true;
        return;
    }
    owed_show_ = false;
    if (!alternate_ || !last_frame_.accelerator)
        return;
    std::string out;
    if (take_resize()) {
        int c, r;
        if (terminal_size(output_fd_, c, r) && (c != columns_ || r != rows_)) {
            columns_ = c;
            rows_ = r;
            out += "\x1b[0m\x1b[2J";
            cells_.forget();
            kitty_.forget();
            sixel_.forget();
            if (caps_.graphics == TerminalGraphics::Kitty)
                out += KittyPainter::remove();
        }
    }
    out += paint_picture();
    if (!out.empty())
        write_out("\x1b[?2026h" + out + "\x1b[?2026l");
}

bool TerminalFrontend::settle(std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (writer_.flush()) {
            if (!owed_show_)
                return true;
            draw();
            continue;
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= end || writer_.broken())
            return false;
        pollfd p{output_fd_, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(end - now).count()));
    }
}

void TerminalFrontend::refresh(Machine& machine, bool force)
{
    machine_ = &machine;
    if (!active_)
        return;
    // The terminal has not taken the last frame: this one is not even
    // read; the monitor as it is once the terminal has is painted then.
    if (!writer_.flush()) {
        owed_refresh_ = true;
        return;
    }
    auto now = RedrawPacer::Clock::now();
    ScanPosition position = scan_position(machine);
    if (!pacing_.admit(now, position, force || resize_pending()))
        return;
    if (!active_)
        return;
    pacing_.drawing(position);
    MonitorFrame frame = capture_monitor(machine, false);
    bool kitty = caps_.graphics == TerminalGraphics::Kitty && frame.accelerator;
    VideoMemoryPicture memory;
    if (kitty)
        std::swap(memory, memory_); // its storage is reused
    bool captured = false;
    const machine::ScanOut scan = machine.board().scan_out();
    const uint32_t total = machine.board().vram_size() / 4;
    if (kitty && caps_.kitty_frames && scan.pitch > 0 && frame.width > 0 && frame.width <= scan.pitch &&
        total > 0) {
        // The terminal edits the image in place: it holds video memory
        // unrolled from a phase that makes the screen one rectangle of it,
        // kept while it does (a wrap of the display start around the end
        // of memory changes it: then the image is sent anew).
        const uint32_t pitch = static_cast<uint32_t>(scan.pitch);
        const uint32_t start = scan.start % total;
        uint32_t offset = (start + total - kitty_phase_ % total) % total;
        if (offset % pitch + static_cast<uint32_t>(frame.width) > pitch) {
            kitty_phase_ = start % pitch;
            offset = start - kitty_phase_;
        }
        captured = capture_unrolled_memory(machine.board(), kitty_phase_, frame.height, memory);
        // Where the screen lies in that picture.
        frame.origin_x = static_cast<int>(offset % pitch);
        frame.origin_y = static_cast<int>(offset / pitch);
    } else if (kitty) {
        captured = capture_video_memory(machine, memory);
    }
    show(std::move(frame), captured ? &memory : nullptr);
    if (kitty && !captured)
        have_memory_ = false;
    pacing_.drawn(now, RedrawPacer::Clock::now());
}

void TerminalFrontend::redraw_if_resized()
{
    if (!active_ || !writer_.flush())
        return;
    auto now = RedrawPacer::Clock::now();
    if (machine_ && (owed_refresh_ || pacing_.put_off_due(now))) {
        owed_refresh_ = false;
        refresh(*machine_, false);
    } else if (owed_show_) {
        draw();
    } else if ((resize_pending() || resume_pending()) && last_frame_.accelerator) {
        MonitorFrame again = last_frame_;
        show(std::move(again));
    }
}

bool TerminalFrontend::take_input(InputSink& sink)
{
    if (stop_pending())
        stop_for_job_control();
    auto now = TerminalKeyDecoder::Clock::now();
    std::string bytes;
    if (keyboard_ && active_ && !input_gone_)
        read_keys(bytes);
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
    // Ctrl-Z stops the viewer as it stops less: no key of the program is
    // lost to it, since none uses it.
    const int suspend = suspend_character();
    for (size_t at; suspend >= 0 && (at = bytes.find(static_cast<char>(suspend))) != std::string::npos;) {
        deliver(decoder_.feed(bytes.substr(0, at), now));
        bytes.erase(0, at + 1);
        held_.release_all(sink);
        stop_for_job_control();
        now = TerminalKeyDecoder::Clock::now();
    }
    deliver(decoder_.feed(bytes, now));
    deliver(decoder_.expire(now));
    bool was_held = held_.deadline().has_value();
    held_.expire(now, sink);
    return any || (was_held && !held_.deadline());
}

void TerminalFrontend::read_keys(std::string& bytes)
{
    char buffer[256];
    for (;;) {
        pollfd p{input_fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            return;
        if (!(p.revents & POLLIN)) {
            if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
                terminal_gone();
            return;
        }
        ssize_t n = ::read(input_fd_, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (n <= 0) {
            // Readable yet nothing to read (EOF), or EIO: the terminal went
            // away, whether or not a SIGHUP comes with it.
            terminal_gone();
            return;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

void TerminalFrontend::terminal_gone()
{
    input_gone_ = true;
    machine::request_termination(SIGHUP);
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
        wake = pacing_.wake(now, wake);
        int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wake - now).count());
        // Waits for keys, and for room in the terminal while a frame is on
        // its way (then the loop writes on and paints what is owed).
        pollfd p[2] = {{input_fd_, POLLIN, 0}, {output_fd_, POLLOUT, 0}};
        bool reading = keyboard_ && active_ && !input_gone_;
        bool writing = active_ && !writer_.idle();
        pollfd* first = reading ? &p[0] : &p[1];
        int count = (reading ? 1 : 0) + (writing ? 1 : 0);
        int ready = ::poll(first, static_cast<nfds_t>(count), std::max(ms, 0));
        if (ready > 0 && reading && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            take_input(sink);
            return; // a key came: let the machine take it
        }
        if (ready > 0 && writing && (p[1].revents & (POLLERR | POLLHUP | POLLNVAL)))
            writer_.finish(std::chrono::milliseconds(0)); // the terminal is gone: nothing waits
    }
}

} // namespace frontends
