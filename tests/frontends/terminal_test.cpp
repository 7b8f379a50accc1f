// The terminal view: keys from input bytes, held cursor keys from
// auto-repeat, the picture in half-block cells redrawn only where it
// changed, and the terminal given back on every way out.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

#include "frontends/frontend_terminal.h"
#include "frontends/terminal_cells.h"
#include "frontends/terminal_keys.h"
#include "frontends/terminal_kitty.h"
#include "frontends/terminal_probe.h"
#include "frontends/terminal_sixel.h"
#include "frontends/terminal_writer.h"
#include "tests/frontends/frontend_test_util.h"
#include "tests/frontends/vt_model.h"

using frontends::CellGrid;
using frontends::HeldKeyTracker;
using frontends::MonitorFrame;
using frontends::TerminalFrontend;
using frontends::TerminalKey;
using frontends::TerminalKeyDecoder;
using machine::Key;
using namespace frontends_test;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> names(const std::vector<TerminalKey>& keys)
{
    std::vector<std::string> out;
    for (const auto& k : keys) {
        std::string n = key_name(k.key);
        if (k.key == Key::Character)
            n += std::string(" '") + k.character + "'";
        if (k.shift)
            n += " shift";
        out.push_back(n);
    }
    return out;
}

using Strings = std::vector<std::string>;

} // namespace

TEST(TerminalKeys, SequencesAndBytes)
{
    struct Case {
        const char* bytes;
        Strings keys;
    };
    const Case cases[] = {
        {"\x1b[A\x1b[B\x1b[C\x1b[D", {"up", "down", "right", "left"}},
        {"\x1bOA\x1bOB\x1bOC\x1bOD", {"up", "down", "right", "left"}},
        {"\x1b[1;2A\x1b[1;2D\x1b[1;5C", {"up shift", "left shift", "right"}},
        {"\x1b[5~\x1b[6~\x1b[2~\x1b[3~\x1b[H\x1b[1~", {"roll-down", "roll-up", "ins", "del", "home", "home"}},
        {"\t\r\n \x03", {"tab", "return", "return", "space", "ctrl-c"}},
        {"2468,q", {"char '2'", "char '4'", "char '6'", "char '8'", "char ','", "char 'q'"}},
        {"\x1b[Z", {"tab shift"}},
        // Function keys, reports, DEL and UTF-8 text mean nothing here.
        {"\x1b[24~\x1b[12;40R\x7f\xc3\xa9x", {"char 'x'"}},
        {"\x1b\x1b[A", {"esc", "up"}},
        {"\x1bx", {"esc", "char 'x'"}},
    };
    for (const auto& c : cases) {
        TerminalKeyDecoder decoder;
        auto t = TerminalKeyDecoder::Clock::now();
        Strings got = names(decoder.feed(c.bytes, t));
        EXPECT_EQ(got, c.keys) << "bytes " << testing::PrintToString(std::string(c.bytes));
        EXPECT_FALSE(decoder.deadline()) << testing::PrintToString(std::string(c.bytes));
    }
}

TEST(TerminalKeys, LoneEscIsToldFromASequenceByTime)
{
    TerminalKeyDecoder decoder;
    auto t = TerminalKeyDecoder::Clock::now();
    EXPECT_TRUE(decoder.feed("\x1b", t).empty());
    ASSERT_TRUE(decoder.deadline());
    EXPECT_TRUE(decoder.expire(t + 10ms).empty());
    EXPECT_EQ(names(decoder.expire(t + TerminalKeyDecoder::esc_timeout)), Strings{"esc"});
    EXPECT_FALSE(decoder.deadline());

    // A sequence split across reads is still one key.
    EXPECT_TRUE(decoder.feed("\x1b[1;", t).empty());
    EXPECT_EQ(names(decoder.feed("2B", t + 5ms)), Strings{"down shift"});

    // ESC typed before '[' with nothing after it: both keys, once time is up.
    EXPECT_TRUE(decoder.feed("\x1b[", t).empty());
    EXPECT_EQ(names(decoder.expire(t + 100ms)), (Strings{"esc", "char '['"}));
}

TEST(TerminalHeldKeys, HeldWhileRepeatsArrive)
{
    using Clock = HeldKeyTracker::Clock;
    Recorder sink;
    HeldKeyTracker held;
    auto t = Clock::now();

    // A single press: a short tap.
    held.arrived(Key::Up, false, t, sink);
    EXPECT_EQ(sink.log, Strings{"hold up"});
    held.expire(t + HeldKeyTracker::default_hold - 1ms, sink);
    EXPECT_EQ(sink.log.size(), 1u);
    held.expire(t + HeldKeyTracker::default_hold, sink);
    EXPECT_EQ(sink.log, (Strings{"hold up", "free up"}));

    // Kept down: the first repeat comes after the terminal's delay, then
    // every 33 ms; it stays held from the first repeat on, and is let go
    // about two repeat intervals after the last.
    sink.log.clear();
    auto repeat_start = t + 500ms;
    held.arrived(Key::Up, false, repeat_start, sink);
    auto last = repeat_start;
    for (int i = 1; i <= 20; ++i) {
        last = repeat_start + i * 33ms;
        held.expire(last - 1ms, sink);
        held.arrived(Key::Up, false, last, sink);
    }
    EXPECT_EQ(sink.log, Strings{"hold up"});
    EXPECT_EQ(held.hold(), HeldKeyTracker::min_hold); // 2 x 33 ms is below the floor
    held.expire(last + HeldKeyTracker::min_hold - 1ms, sink);
    EXPECT_EQ(sink.log.size(), 1u);
    held.expire(last + HeldKeyTracker::min_hold, sink);
    EXPECT_EQ(sink.log, (Strings{"hold up", "free up"}));

    // A slow repeat (every 100 ms) stretches the hold so that it does not
    // flicker between repeats.
    sink.log.clear();
    HeldKeyTracker slow;
    for (int i = 0; i < 5; ++i) {
        slow.expire(t + i * 100ms, sink);
        slow.arrived(Key::Left, false, t + i * 100ms, sink);
    }
    EXPECT_EQ(sink.log, Strings{"hold left"});
    EXPECT_EQ(slow.hold(), 200ms);
}

TEST(TerminalHeldKeys, ShiftAndChangeOfKey)
{
    using Clock = HeldKeyTracker::Clock;
    Recorder sink;
    HeldKeyTracker held;
    auto t = Clock::now();
    held.arrived(Key::Right, true, t, sink);
    held.arrived(Key::Down, false, t + 10ms, sink); // another key: the first is let go
    held.release_all(sink);
    EXPECT_EQ(sink.log,
              (Strings{"hold right", "shift down", "free right", "hold down", "shift up", "free down"}));
}

TEST(TerminalPicture, FitsScaledCentredAndAveraged)
{
    // Four flat quadrants of 640 x 400: in 80 x 24 cells (80 x 48 pixels)
    // the scale is 0.12, so the picture is 76 x 48 pixels, centred.
    MonitorFrame frame;
    frame.accelerator = true;
    frame.width = 640;
    frame.height = 400;
    frame.rgb.resize(640 * 400 * 3);
    const uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) {
            uint32_t c = colours[(y >= 200) * 2 + (x >= 320)];
            uint8_t* p = &frame.rgb[(y * 640 + x) * 3];
            p[0] = c >> 16;
            p[1] = (c >> 8) & 0xFF;
            p[2] = c & 0xFF;
        }
    CellGrid grid = frontends::fit_picture(frame, 80, 24);
    ASSERT_EQ(grid.columns, 80);
    ASSERT_EQ(grid.rows, 24);
    int shown_w = 76, x0 = 2;
    EXPECT_EQ(static_cast<int>(640 * 0.12), shown_w);
    for (int r = 0; r < 24; ++r) {
        for (int c = 0; c < 80; ++c) {
            size_t i = static_cast<size_t>(r) * 80 + c;
            bool inside = c >= x0 && c < x0 + shown_w;
            uint32_t expect_upper = inside ? colours[(r >= 12) * 2 + (c - x0 >= shown_w / 2)] : 0;
            EXPECT_EQ(grid.upper[i], expect_upper) << c << "," << r;
            EXPECT_EQ(grid.lower[i], expect_upper) << c << "," << r;
        }
    }

    // A mixed area averages: one red and one blue pixel in a 2 x 1 picture
    // shown in a 1-cell terminal.
    MonitorFrame two;
    two.accelerator = true;
    two.width = 2;
    two.height = 1;
    two.rgb = {255, 0, 0, 0, 0, 255};
    CellGrid one = frontends::fit_picture(two, 1, 1);
    EXPECT_EQ(one.upper[0], 0x800080u);

    // No valid mode: black.
    MonitorFrame none;
    none.accelerator = true;
    CellGrid black = frontends::fit_picture(none, 10, 5);
    EXPECT_EQ(black.upper, std::vector<uint32_t>(50, 0));
}

TEST(TerminalView, DrawsOnlyWhatChanged)
{
    Pty pty(100, 30);
    termios before{};
    tcgetattr(pty.slave, &before);
    vt::Model screen(100, 30);
    {
        TerminalFrontend view(dup(pty.slave), dup(pty.slave), true, false);
        MonitorFrame frame = picture_frame(640, 400);
        view.show(frame);
        EXPECT_TRUE(view.settle(5s)); // the view never waits for the terminal: let it take all
        std::string first = pty.read_output();
        screen.feed(first);
        EXPECT_TRUE(screen.alternate());
        EXPECT_FALSE(screen.cursor_visible());
        std::string why;
        EXPECT_TRUE(screen.shows(frontends::fit_picture(frame, 100, 30), &why)) << why;

        // The same picture again: nothing to send.
        view.show(frame);
        EXPECT_TRUE(view.settle(5s));
        EXPECT_EQ(pty.read_output(), "");

        // A patch changes: only its cells go out, and the screen is right.
        MonitorFrame changed = frame;
        for (int y = 100; y < 140; ++y)
            for (int x = 200; x < 260; ++x)
                std::memset(&changed.rgb[(y * 640 + x) * 3], 0xFF, 3);
        view.show(changed);
        EXPECT_TRUE(view.settle(5s));
        std::string patch = pty.read_output();
        screen.feed(patch);
        EXPECT_TRUE(screen.shows(frontends::fit_picture(changed, 100, 30), &why)) << why;
        EXPECT_GT(patch.size(), 0u);
        EXPECT_LT(patch.size(), first.size() / 10);

        // The 98 side is the normal screen.
        view.show(console_frame("text"));
        EXPECT_TRUE(view.settle(5s));
        screen.feed(pty.read_output());
        EXPECT_FALSE(screen.alternate());
        EXPECT_TRUE(screen.cursor_visible());

        // Back to the picture: all of it is drawn again on the fresh screen.
        view.show(changed);
        EXPECT_TRUE(view.settle(5s));
        screen.feed(pty.read_output());
        EXPECT_TRUE(screen.alternate());
        EXPECT_TRUE(screen.shows(frontends::fit_picture(changed, 100, 30), &why)) << why;

        // Resized: fitted anew to the new size.
        pty.resize(60, 20);
        screen.resize(60, 20);
        raise(SIGWINCH);
        Recorder sink;
        view.poll(sink);
        EXPECT_TRUE(view.settle(5s));
        screen.feed(pty.read_output());
        EXPECT_TRUE(screen.alternate());
        EXPECT_TRUE(screen.shows(frontends::fit_picture(changed, 60, 20), &why)) << why;
        view.shutdown();
    }
    std::string last = pty.read_output();
    screen.feed(last);
    EXPECT_NE(last.find("\x1b[?1049l"), std::string::npos) << testing::PrintToString(last);
    EXPECT_FALSE(screen.alternate());
    EXPECT_TRUE(screen.cursor_visible());
    EXPECT_TRUE(screen.autowrap());
    termios after{};
    tcgetattr(pty.slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

TEST(TerminalView, KeysReachTheMachine)
{
    Pty pty(80, 24);
    TerminalFrontend view(dup(pty.slave), dup(pty.slave), true, false);
    termios raw{};
    tcgetattr(pty.slave, &raw);
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG)); // Ctrl-C arrives as a byte
    EXPECT_TRUE(raw.c_oflag & OPOST);                   // console lines still end at the margin

    Recorder sink;
    pty.type("\x1b[1;2C"
             "\t2 \x03");
    view.wait(sink, 500);
    view.poll(sink);
    EXPECT_EQ(sink.log, (Strings{"hold right", "shift down", "press right shift", "free right", "shift up",
                                 "press tab", "press char '2'", "press space", "press ctrl-c"}));

    // A cursor key stays held for a moment, then is let go while the view
    // waits; a lone ESC comes through once its time is up.
    sink.log.clear();
    pty.type("\x1b[A");
    view.wait(sink, 500);
    EXPECT_EQ(sink.log, (Strings{"hold up", "press up"}));
    auto start = std::chrono::steady_clock::now();
    while (sink.log.size() < 3 && std::chrono::steady_clock::now() - start < 2s)
        view.wait(sink, 50);
    EXPECT_EQ(sink.log, (Strings{"hold up", "press up", "free up"}));
    sink.log.clear();
    pty.type("\x1b");
    start = std::chrono::steady_clock::now();
    while (sink.log.empty() && std::chrono::steady_clock::now() - start < 2s)
        view.wait(sink, 50);
    EXPECT_EQ(sink.log, Strings{"press esc"});
}

TEST(TerminalView, WithoutKeyboardKeepsSignals)
{
    Pty pty(80, 24);
    TerminalFrontend view(dup(pty.slave), dup(pty.slave), false, false);
    EXPECT_FALSE(view.has_keyboard());
    termios t{};
    tcgetattr(pty.slave, &t);
    EXPECT_TRUE(t.c_lflag & ISIG);
    EXPECT_FALSE(t.c_lflag & ECHO);
    Recorder sink;
    pty.type("x");
    view.wait(sink, 30);
    EXPECT_TRUE(sink.log.empty());
}

// Every way out leaves the terminal as it was found, and what the machine
// printed while the picture was shown appears on the normal screen.
TEST(TerminalView, GivesTheTerminalBackOnEveryExit)
{
    enum class Way { Shutdown, Exit, Terminate, Abort, Interrupt };
    struct Case {
        const char* name;
        Way way;
    };
    const Case cases[] = {
        {"shutdown", Way::Shutdown}, {"exit", Way::Exit},        {"SIGTERM", Way::Terminate},
        {"abort", Way::Abort},       {"SIGINT", Way::Interrupt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty(80, 24);
        termios before{};
        tcgetattr(pty.slave, &before);
        fflush(stdout);
        pid_t pid = pty.fork_quietly();
        if (pid == 0) {
            signal(SIGINT, SIG_DFL);
            signal(SIGTERM, SIG_DFL);
            signal(SIGABRT, SIG_DFL);
            dup2(pty.slave, 1);
            dup2(pty.slave, 2);
            setvbuf(stdout, nullptr, _IOLBF, 0);
            {
                TerminalFrontend view(dup(pty.slave), dup(pty.slave), true, true);
                std::printf("before the picture\n");
                view.show(picture_frame(320, 200));
                std::printf("while the picture is shown\n");
                std::fflush(stdout);
                switch (c.way) {
                case Way::Shutdown:
                    view.shutdown();
                    _exit(0);
                case Way::Exit:
                    std::exit(0);
                case Way::Terminate:
                    raise(SIGTERM);
                    break;
                case Way::Abort:
                    std::abort();
                case Way::Interrupt:
                    raise(SIGINT);
                    break;
                }
            }
            _exit(9);
        }
        int status = 0;
        std::string out;
        // Up to 10 s: a sanitizer build on a busy machine can take seconds
        // over an abort.
        for (int i = 0; i < 1000; ++i) {
            out += pty.read_output(10);
            if (waitpid(pid, &status, WNOHANG) == pid)
                break;
        }
        out += pty.read_output();
        vt::Model screen(80, 24);
        screen.feed(out);
        EXPECT_FALSE(screen.alternate());
        EXPECT_TRUE(screen.cursor_visible());
        EXPECT_TRUE(screen.autowrap());
        std::string text = screen.normal_text();
        EXPECT_NE(text.find("before the picture\nwhile the picture is shown\n"), std::string::npos) << text;
        EXPECT_EQ(out.rfind("while the picture"), out.find("while the picture")); // written once
        EXPECT_GT(out.find("while the picture"), out.rfind("\x1b[?1049l")) << "held until the picture went";
        termios after{};
        tcgetattr(pty.slave, &after);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        if (c.way == Way::Terminate) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
        }
        if (c.way == Way::Abort) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
        }
    }
}

namespace {

// A picture of `height` rows as video memory holds it, and the screen's
// part of it at row `y` as the monitor shows it.
struct TallPicture {
    MonitorFrame whole;
    explicit TallPicture(int width, int height) { whole = picture_frame(width, height, 3); }
    MonitorFrame screen(int y, int screen_height, int x = 0, int screen_width = 0) const
    {
        MonitorFrame f;
        f.accelerator = true;
        f.width = screen_width > 0 ? screen_width : whole.width;
        f.height = screen_height;
        f.origin_x = x;
        f.origin_y = y;
        f.rgb.resize(static_cast<size_t>(f.width) * f.height * 3);
        for (int r = 0; r < f.height; ++r)
            std::memcpy(&f.rgb[static_cast<size_t>(r) * f.width * 3],
                        &whole.rgb[(static_cast<size_t>(y + r) * whole.width + x) * 3],
                        static_cast<size_t>(f.width) * 3);
        return f;
    }
};

// Every byte the view wrote lies in synchronized updates.
bool all_synchronized(const std::string& out)
{
    size_t at = 0;
    while (at < out.size()) {
        if (out.compare(at, 8, "\x1b[?2026h") != 0)
            return false;
        size_t end = out.find("\x1b[?2026l", at);
        if (end == std::string::npos)
            return false;
        at = end + 8;
    }
    return true;
}

// A sixel image as a terminal draws it: the size its raster attributes
// declare, and the colour of each pixel drawn (rows past the last band's
// drawn ones are not drawn).
struct SixelImage {
    int width = 0, height = 0, drawn_height = 0;
    std::vector<uint32_t> pixels; // 0xRRGGBB, 0xFF000000 where nothing was drawn
    uint32_t at(int x, int y) const
    {
        size_t i = static_cast<size_t>(y) * width + x;
        return i < pixels.size() ? pixels[i] : 0xFF000000u;
    }
};

SixelImage decode_sixel(const std::string& out)
{
    SixelImage image;
    size_t q = out.find('q', out.find("\x1bP"));
    if (q == std::string::npos)
        return image;
    size_t i = q + 1;
    auto number = [&] {
        int v = 0;
        while (i < out.size() && std::isdigit(static_cast<unsigned char>(out[i])))
            v = v * 10 + (out[i++] - '0');
        return v;
    };
    std::vector<uint32_t> palette(256, 0);
    uint32_t colour = 0;
    int x = 0, band = 0;
    while (i < out.size() && out[i] != '\x1b') {
        char ch = out[i];
        if (ch == '"') {
            ++i;
            number(), ++i, number(), ++i;
            image.width = number();
            ++i;
            image.height = number();
            image.pixels.assign(static_cast<size_t>(image.width) * image.height, 0xFF000000u);
        } else if (ch == '#') {
            ++i;
            int n = number();
            if (i < out.size() && out[i] == ';') {
                ++i;
                number(); // the colour system: RGB in percent
                ++i;
                int r = number();
                ++i;
                int g = number();
                ++i;
                int b = number();
                palette[n % 256] = static_cast<uint32_t>(r * 255 / 100) << 16 |
                                   static_cast<uint32_t>(g * 255 / 100) << 8 |
                                   static_cast<uint32_t>(b * 255 / 100);
            }
            colour = palette[n % 256];
        } else if (ch == '$') {
            x = 0;
            ++i;
        } else if (ch == '-') {
            x = 0;
            band += 6;
            ++i;
        } else {
            int repeat = 1;
            if (ch == '!') {
                ++i;
                repeat = number();
                ch = out[i];
            }
            ++i;
            if (ch >= '?' && ch <= '~') {
                int bits = ch - '?';
                for (int k = 0; k < repeat; ++k, ++x)
                    for (int b = 0; b < 6; ++b)
                        if (bits & (1 << b)) {
                            // A terminal draws a band's rows below the raster too.
                            image.drawn_height = std::max(image.drawn_height, band + b + 1);
                            if (x < image.width && band + b < image.height)
                                image.pixels[static_cast<size_t>(band + b) * image.width + x] = colour;
                        }
            }
        }
    }
    return image;
}

} // namespace

TEST(TerminalPicture, CellsStayAlignedToVideoMemory)
{
    // The same rows of video memory make the same cells wherever the screen
    // starts: scrolled by a whole cell (here 8 rows), the grid is the old one
    // moved up a row.
    TallPicture tall(640, 1200);
    CellGrid a = frontends::fit_picture(tall.screen(80, 400), 160, 50);
    CellGrid b = frontends::fit_picture(tall.screen(88, 400), 160, 50);
    EXPECT_EQ(b.cell_row, a.cell_row + 1);
    EXPECT_EQ(a.layout, b.layout);
    for (int r = 0; r + 1 < a.picture_rows - 1; ++r)
        for (int c = 0; c < 160; ++c) {
            size_t i = static_cast<size_t>(r) * 160 + c, j = static_cast<size_t>(r + 1) * 160 + c;
            ASSERT_EQ(b.upper[i], a.upper[j]) << c << "," << r;
            ASSERT_EQ(b.lower[i], a.lower[j]) << c << "," << r;
        }
    // A screen starting between cells shows the first whole cell at the top.
    CellGrid between = frontends::fit_picture(tall.screen(83, 400), 160, 50);
    EXPECT_EQ(between.cell_row, b.cell_row);
    EXPECT_EQ(between.upper[5], b.upper[5]);
}

TEST(TerminalView, ScrollsByMovingWhatTheTerminalShows)
{
    struct Case {
        const char* name;
        frontends::TerminalColours colours;
        int dx, dy; // pixels per step
    };
    const Case cases[] = {
        {"up, 24-bit", frontends::TerminalColours::Direct, 0, -1},
        {"down, 256 colours", frontends::TerminalColours::Palette256, 0, 1},
        {"right", frontends::TerminalColours::Direct, 1, 0},
        {"left", frontends::TerminalColours::Direct, -1, 0},
    };
    TallPicture tall(1024, 1200);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty(160, 50);
        vt::Model screen(160, 50);
        frontends::TerminalCapabilities caps;
        caps.colours = c.colours;
        TerminalFrontend view(dup(pty.slave), dup(pty.slave), true, false, caps);
        int x = 200, y = 400;
        auto expected = [&] {
            CellGrid g = frontends::fit_picture(tall.screen(y, 400, x, 640), 160, 50);
            if (c.colours == frontends::TerminalColours::Palette256)
                for (auto* half : {&g.upper, &g.lower})
                    for (uint32_t& v : *half)
                        v = frontends::palette_colour(frontends::palette_index(v));
            return g;
        };
        view.show(tall.screen(y, 400, x, 640));
        EXPECT_TRUE(view.settle(5s));
        std::string first = pty.read_output();
        screen.feed(first);
        EXPECT_TRUE(all_synchronized(first.substr(first.find("\x1b[?2026h"))));
        size_t total = 0;
        std::string why;
        for (int step = 0; step < 40; ++step) {
            x += c.dx;
            y += c.dy;
            view.show(tall.screen(y, 400, x, 640));
            EXPECT_TRUE(view.settle(5s));
            std::string out = pty.read_output(20);
            EXPECT_TRUE(all_synchronized(out)) << step;
            total += out.size();
            screen.feed(out);
            ASSERT_TRUE(screen.shows(expected(), &why)) << "step " << step << ": " << why;
        }
        // Forty pixels are ten cell columns or five cell rows: far less than
        // drawing the screen anew each time.
        EXPECT_LT(total, first.size() * 3 / 2) << total << " against " << first.size();
    }
}

TEST(TerminalProbe, ReadsTheAnswers)
{
    struct Case {
        const char* answers;
        bool complete, kitty, sixel, direct;
        int cell_w, cell_h;
    };
    const Case cases[] = {
        {"\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t\x1b[?62;22c", true, true, false, false, 10, 20},
        {"\x1b[?62;4;22c", true, false, true, false, 0, 0},
        {"\x1b[?64;1;2;6;9;15;18;21;22c", true, false, false, false, 0, 0},
        {"\x1b_Gi=31;ENOTSUPPORTED:x\x1b\\\x1b[?1;2c", true, false, false, false, 0, 0},
        {"\x1bP1$r0;48:2::1:2:3m\x1b\\\x1b[?62c", true, false, false, true, 0, 0},
        {"\x1bP1$r0;48;5;16m\x1b\\", false, false, false, false, 0, 0},
        {"\x1b[?62;4", false, false, false, false, 0, 0},
    };
    for (const auto& c : cases) {
        auto a = frontends::read_probe_answers(c.answers);
        SCOPED_TRACE(testing::PrintToString(std::string(c.answers)));
        EXPECT_EQ(a.complete, c.complete);
        EXPECT_EQ(a.kitty, c.kitty);
        EXPECT_EQ(a.sixel, c.sixel);
        EXPECT_EQ(a.direct_colour, c.direct);
        EXPECT_EQ(a.cell_width, c.cell_w);
        EXPECT_EQ(a.cell_height, c.cell_h);
    }
    // Frame editing: kitty's answer to the edit of the probe's own image.
    struct FrameCase {
        const char* answers;
        bool frames;
    };
    const FrameCase frame_cases[] = {
        {"\x1b_Gi=31;OK\x1b\\\x1b_Gi=32,r=1;OK\x1b\\\x1b[?62c", true},
        {"\x1b_Gi=31;OK\x1b\\\x1b_Gi=32;EINVAL:unknown action\x1b\\\x1b[?62c", false},
        {"\x1b_Gi=31;OK\x1b\\\x1b[?62c", false},
        {"\x1b_Gi=32,r=1;OKAY\x1b\\", false},
    };
    for (const auto& c : frame_cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.answers)));
        EXPECT_EQ(frontends::read_probe_answers(c.answers).kitty_frames, c.frames);
    }
    bool known = false;
    using frontends::TerminalColours;
    EXPECT_EQ(frontends::colours_from_environment("dumb", nullptr, known), TerminalColours::None);
    EXPECT_EQ(frontends::colours_from_environment(nullptr, "truecolor", known), TerminalColours::None);
    EXPECT_EQ(frontends::colours_from_environment("xterm-256color", "truecolor", known),
              TerminalColours::Direct);
    EXPECT_TRUE(known);
    EXPECT_EQ(frontends::colours_from_environment("xterm-256color", nullptr, known),
              TerminalColours::Palette256);
    EXPECT_FALSE(known); // only asking can tell
}

// The terminal is asked, never judged by its name: a pty that answers as
// kitty gets kitty graphics, one whose device attributes hold 4 sixels, one
// that answers nothing half blocks (after the timeout).
TEST(TerminalProbe, AsksThePseudoTerminal)
{
    using frontends::TerminalGraphics;
    struct Case {
        const char* name;
        std::string kitty_answer, attributes, colour_answer;
        const char* colorterm;
        TerminalGraphics graphics;
        frontends::TerminalColours colours;
    };
    const Case cases[] = {
        {"kitty", "\x1b_Gi=31;OK\x1b\\", "\x1b[?62;22c", "", "truecolor", TerminalGraphics::Kitty,
         frontends::TerminalColours::Direct},
        {"sixel", "", "\x1b[?62;4;22c", "\x1bP1$r0;48:2::1:2:3m\x1b\\", nullptr, TerminalGraphics::Sixel,
         frontends::TerminalColours::Direct},
        {"256 colours", "", "\x1b[?62;22c", "\x1bP1$r0;48;5;16m\x1b\\", nullptr, TerminalGraphics::Blocks,
         frontends::TerminalColours::Palette256},
        {"silent", "", "", "", "truecolor", TerminalGraphics::Blocks, frontends::TerminalColours::Direct},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty(80, 24);
        frontends::TerminalCapabilities caps;
        std::atomic<bool> done{false};
        std::thread asker([&] {
            caps = frontends::probe_terminal(pty.slave, pty.slave, TerminalGraphics::Auto, "xterm-256color",
                                             c.colorterm, 300ms);
            done = true;
        });
        std::string asked;
        auto start = std::chrono::steady_clock::now();
        bool answered = false;
        while (!done && std::chrono::steady_clock::now() - start < 3s) {
            asked += pty.read_output(5);
            if (!answered && asked.find("\x1b[c") != std::string::npos) {
                answered = true;
                if (asked.find("\x1b_Gi=31,") != std::string::npos)
                    pty.type(c.kitty_answer);
                if (asked.find("\x1bP$qm") != std::string::npos)
                    pty.type(c.colour_answer);
                pty.type(c.attributes);
            }
        }
        asker.join();
        EXPECT_TRUE(answered) << testing::PrintToString(asked);
        EXPECT_EQ(caps.graphics, c.graphics);
        EXPECT_EQ(caps.colours, c.colours);
        EXPECT_EQ(asked.find("\x1bP$qm") != std::string::npos, c.colorterm == nullptr);
    }
    // Inside tmux no kitty question is sent (tmux would put its string in
    // the window's title); the others still are.
    {
        Pty pty(80, 24);
        setenv("TMUX", "/tmp/tmux-test,1,0", 1);
        frontends::probe_terminal(pty.slave, pty.slave, TerminalGraphics::Auto, "xterm-256color", nullptr,
                                  100ms);
        unsetenv("TMUX");
        std::string asked = pty.read_output();
        EXPECT_EQ(asked.find("\x1b_G"), std::string::npos) << testing::PrintToString(asked);
        EXPECT_NE(asked.find("\x1b[c"), std::string::npos);
    }
    // TERM=dumb: no questions at all.
    Pty pty(80, 24);
    auto caps =
        frontends::probe_terminal(pty.slave, pty.slave, TerminalGraphics::Auto, "dumb", nullptr, 100ms);
    EXPECT_EQ(caps.colours, frontends::TerminalColours::None);
    EXPECT_EQ(pty.read_output(), "");
}

TEST(TerminalKitty, UploadsOnceAndScrollsByThePlacement)
{
    TallPicture tall(640, 1200);
    frontends::KittyPainter kitty(10, 20);
    const MonitorFrame& m = tall.whole;
    std::string first = kitty.paint(m.rgb.data(), m.width, m.height, 0, 300, 640, 400, 160, 50);
    EXPECT_NE(first.find("a=t,i=1,f=24,s=640,v=1200,o=z"), std::string::npos);
    EXPECT_NE(first.find("a=p,i=1,p=1,x=0,y=300,w=640,h=400"), std::string::npos);
    // The upload is the picture: base64 of zlib.
    vt::Model screen(160, 50);
    screen.feed(first);
    std::string payload;
    for (const auto& s : screen.strings())
        payload += s.substr(s.find(';') + 1, s.size() - s.find(';') - 3);
    EXPECT_GT(payload.size(), 1000u);

    // A scroll: only the placement moves.
    std::string step = kitty.paint(m.rgb.data(), m.width, m.height, 0, 299, 640, 400, 160, 50);
    EXPECT_LT(step.size(), 200u);
    EXPECT_NE(step.find("y=299"), std::string::npos);
    EXPECT_EQ(kitty.paint(m.rgb.data(), m.width, m.height, 0, 299, 640, 400, 160, 50), "");

    // A change: the image again (this terminal edits no frames in place).
    MonitorFrame changed = m;
    std::memset(&changed.rgb[static_cast<size_t>(500) * 640 * 3], 0xFF, 640 * 3 * 4);
    std::string again = kitty.paint(changed.rgb.data(), m.width, m.height, 0, 299, 640, 400, 160, 50);
    EXPECT_NE(again.find("a=t,i=1"), std::string::npos);
    EXPECT_NE(again.find("a=p,i=1,p=1,x=0,y=299"), std::string::npos);

    // Too large for the terminal: scaled into whole cells, centred.
    frontends::KittyPainter small(10, 20);
    std::string fitted = small.paint(m.rgb.data(), m.width, m.height, 0, 0, 640, 400, 40, 12);
    EXPECT_NE(fitted.find(",c=38,r=12"), std::string::npos) << fitted.substr(fitted.find("a=p"), 90);
}

namespace {

std::vector<uint8_t> unbase64(const std::string& text)
{
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    int count = 0;
    for (char ch : text) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* d = ch ? std::strchr(digits, ch) : nullptr;
        if (!d)
            continue; // padding
        bits = bits << 6 | static_cast<uint32_t>(d - digits);
        if ((count += 6) >= 8) {
            count -= 8;
            out.push_back(static_cast<uint8_t>(bits >> count));
        }
    }
    return out;
}

std::vector<uint8_t> inflated(const std::vector<uint8_t>& packed, size_t size)
{
    std::vector<uint8_t> out(size);
    uLongf length = size;
    if (uncompress(out.data(), &length, packed.data(), packed.size()) != Z_OK || length != size)
        out.clear();
    return out;
}

// The image a kitty terminal holds after `bytes`: uploads (a=t) and edits
// of frame 1 (a=f, r=1) applied to RGB pixels, as kitty does.
struct KittyImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    void feed(const std::string& bytes)
    {
        vt::Model screen(160, 50);
        screen.feed(bytes);
        std::string keys, payload;
        for (const auto& s : screen.strings()) {
            size_t semi = s.find(';');
            if (semi == std::string::npos)
                continue; // a placement or a deletion: no pixels
            std::string k = s.substr(3, semi - 3), data = s.substr(semi + 1, s.size() - semi - 3);
            if (keys.empty())
                keys = k;
            payload += data;
            if (k.find("m=1") != std::string::npos)
                continue;
            apply(keys, payload);
            keys.clear();
            payload.clear();
        }
    }
    static int key(const std::string& keys, const std::string& name)
    {
        size_t at = ("," + keys).find("," + name + "=");
        return at == std::string::npos ? -1 : std::atoi(keys.c_str() + at + name.size() + 1);
    }
    void apply(const std::string& keys, const std::string& payload)
    {
        int w = key(keys, "s"), h = key(keys, "v");
        std::vector<uint8_t> data = inflated(unbase64(payload), static_cast<size_t>(w) * h * 3);
        ASSERT_FALSE(data.empty()) << keys;
        if (keys.find("a=t") != std::string::npos) {
            width = w;
            height = h;
            rgb = data;
        } else if (keys.find("a=f") != std::string::npos && key(keys, "r") == 1) {
            int x = key(keys, "x"), y = key(keys, "y");
            for (int r = 0; r < h; ++r)
                std::memcpy(&rgb[(static_cast<size_t>(y + r) * width + x) * 3],
                            &data[static_cast<size_t>(r) * w * 3], static_cast<size_t>(w) * 3);
        }
    }
};

} // namespace

// A terminal that edits frames is sent the rows the screen shows first
// and the others a few at a frame; then a change sends only the rows that
// changed, in place, and a scroll over rows it holds moves the placement.
TEST(TerminalKitty, EditsRowsInPlace)
{
    TallPicture tall(640, 1200);
    frontends::KittyPainter kitty(10, 20, true);
    MonitorFrame m = tall.whole;
    KittyImage held;
    const size_t row = 640 * 3;
    auto shown_right = [&](int y) {
        return held.rgb.size() == m.rgb.size() &&
               std::equal(m.rgb.begin() + y * row, m.rgb.begin() + (y + 400) * row,
                          held.rgb.begin() + y * row);
    };
    // kitty loses frame edits that come in chunks: every edit is one.
    auto one_chunk_each = [](const std::string& bytes) {
        for (size_t at = bytes.find("\x1b_Ga=f"); at != std::string::npos;
             at = bytes.find("\x1b_Ga=f", at + 1))
            if (bytes.compare(bytes.find(';', at) - 3, 3, "m=0") != 0)
                return false;
        return true;
    };
    std::string first = kitty.paint(m.rgb.data(), m.width, m.height, 0, 300, 640, 400, 160, 50);
    held.feed(first);
    ASSERT_TRUE(shown_right(300));
    EXPECT_TRUE(one_chunk_each(first));
    EXPECT_LT(first.size(), 2 * frontends::base64(m.rgb.data(), 500 * row).size()) << "not all of it at once";
    // The rest fills in, a part at each frame, while nothing changes.
    for (int frame = 0; frame < 100 && held.rgb != m.rgb; ++frame) {
        std::string more = kitty.paint(m.rgb.data(), m.width, m.height, 0, 300, 640, 400, 160, 50);
        ASSERT_NE(more.find("a=f"), std::string::npos);
        EXPECT_EQ(more.find("a=p"), std::string::npos);
        held.feed(more);
    }
    ASSERT_EQ(held.rgb, m.rgb);
    EXPECT_EQ(kitty.paint(m.rgb.data(), m.width, m.height, 0, 300, 640, 400, 160, 50), "");

    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> rows; // rows [first, last) made white
        int y;                                 // where the screen then lies
    };
    const Case cases[] = {
        {"one row on the screen", {{500, 501}}, 300},
        {"rows apart, and a scroll", {{310, 314}, {690, 693}}, 299},
        {"rows off the screen", {{10, 14}, {1100, 1103}}, 299},
        {"a scroll alone", {}, 0},
        {"the first and the last rows, and a scroll back", {{0, 1}, {1199, 1200}}, 300},
    };
    int y = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto [a, b] : c.rows)
            std::memset(&m.rgb[static_cast<size_t>(a) * row], 0xFF, static_cast<size_t>(b - a) * row);
        std::string step = kitty.paint(m.rgb.data(), m.width, m.height, 0, c.y, 640, 400, 160, 50);
        EXPECT_EQ(step.find("a=t"), std::string::npos);
        EXPECT_EQ(step.find("a=d"), std::string::npos);
        EXPECT_EQ(step.find("a=f") != std::string::npos, !c.rows.empty());
        EXPECT_LT(step.size(), first.size() / 20);
        held.feed(step);
        EXPECT_EQ(held.rgb, m.rgb);
        EXPECT_TRUE(one_chunk_each(step));
        EXPECT_EQ(step.find("a=p") != std::string::npos, c.y != y); // the placement moves only for a scroll
        y = c.y;
    }
    // Without frame editing any change is the image again.
    frontends::KittyPainter whole(10, 20, false);
    whole.paint(tall.whole.rgb.data(), 640, 1200, 0, 300, 640, 400, 160, 50);
    EXPECT_NE(whole.paint(m.rgb.data(), 640, 1200, 0, 300, 640, 400, 160, 50).find("a=t,i=1"),
              std::string::npos);
}

// A terminal that takes its time gets the newest frame, whole: the view
// does not wait for it, paints nothing while a frame is on its way, and
// the frame it paints then is the monitor of that moment, drawn against
// what the terminal was really sent.
TEST(TerminalView, ASlowTerminalGetsTheNewestFrameWhole)
{
    using frontends::TerminalGraphics;
    struct Case {
        const char* name;
        TerminalGraphics graphics;
    };
    const Case cases[] = {{"half blocks", TerminalGraphics::Blocks}, {"kitty", TerminalGraphics::Kitty}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty(100, 30);
        frontends::TerminalCapabilities caps;
        caps.graphics = c.graphics;
        caps.cell_width = 8;
        caps.cell_height = 16;
        TerminalFrontend view(dup(pty.slave), dup(pty.slave), true, false, caps);
        pty.pause_reading(true);
        MonitorFrame frames[] = {picture_frame(640, 400, 1), picture_frame(640, 400, 2),
                                 picture_frame(640, 400, 3)};
        for (const auto& f : frames)
            view.show(f); // returns although the terminal takes nothing
        pty.pause_reading(false);
        EXPECT_TRUE(view.settle(5s));
        std::string out = pty.read_output();
        size_t first = out.find("\x1b[?2026h");
        ASSERT_NE(first, std::string::npos);
        EXPECT_TRUE(all_synchronized(out.substr(first)));
        // The first frame and the last: the middle one was never painted.
        size_t second = out.find("\x1b[?2026h", first + 1);
        ASSERT_NE(second, std::string::npos);
        EXPECT_EQ(out.find("\x1b[?2026h", second + 1), std::string::npos);
        vt::Model screen(100, 30);
        screen.feed(out);
        if (c.graphics == TerminalGraphics::Blocks) {
            std::string why;
            EXPECT_TRUE(screen.shows(frontends::fit_picture(frames[2], 100, 30), &why)) << why;
        } else {
            // The last upload is the last picture.
            frontends::KittyPainter fresh(8, 16);
            std::string alone = fresh.paint(frames[2].rgb.data(), 640, 400, 0, 0, 640, 400, 100, 30);
            std::string upload = alone.substr(0, alone.find("\x1b[")); // before the placement
            EXPECT_NE(out.find(upload.substr(upload.find("m=1;"))), std::string::npos);
        }
    }
}

// A view stopped while the terminal reads nothing: what it has not taken
// in a short while is dropped, the terminal is given back (its settings at
// once, and the bytes that close what was cut off and leave the alternate
// screen for a terminal that reads again soon), and nothing hangs.
TEST(TerminalView, StopsWhileTheTerminalDoesNotRead)
{
    Pty pty(100, 30);
    termios before{};
    tcgetattr(pty.slave, &before);
    frontends::TerminalCapabilities caps;
    caps.graphics = frontends::TerminalGraphics::Kitty;
    caps.cell_width = 8;
    caps.cell_height = 16;
    {
        TerminalFrontend view(dup(pty.slave), dup(pty.slave), true, false, caps);
        view.settle(5s);
        pty.pause_reading(true);
        view.show(picture_frame(640, 400, 4)); // about a megabyte of upload
        // The terminal reads again once the frame has been given up.
        std::thread later([&] {
            std::this_thread::sleep_for(350ms);
            pty.pause_reading(false);
        });
        view.shutdown();
        later.join();
    }
    termios after{};
    tcgetattr(pty.slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    std::string out = pty.read_output(100);
    size_t leave = out.rfind("\x1b[?1049l");
    ASSERT_NE(leave, std::string::npos);
    // The upload was cut: a string terminator and the end of the
    // synchronized update come first.
    size_t closed = out.rfind("\x1b\\\x1b[?2026l", leave);
    ASSERT_NE(closed, std::string::npos);
    EXPECT_EQ(out.find("m=0;", out.find("a=t,")), std::string::npos) << "the upload was sent whole";
    vt::Model screen(100, 30);
    screen.feed(out);
    EXPECT_FALSE(screen.alternate());
    EXPECT_TRUE(screen.cursor_visible());
}

// Sixels: the monitor's picture at exactly its size, its black included
// (no bars of black added to fill whole cells), where the terminal's
// cells do not divide it.
TEST(TerminalSixel, ExactlyThePicturesSize)
{
    if (!frontends::sixel_available())
        GTEST_SKIP() << "needs libchafa";
    struct Case {
        int width, height, cell_w, cell_h;
    };
    const Case cases[] = {{640, 400, 7, 17}, {640, 480, 10, 20}, {800, 600, 9, 18}, {640, 401, 8, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.width) + "x" + testing::PrintToString(c.height));
        MonitorFrame f = picture_frame(c.width, c.height, 5);
        // Black rows and columns at the edges, as a small picture leaves them.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                if (y < 3 || y >= c.height - 3 || x < 2)
                    std::memset(&f.rgb[(static_cast<size_t>(y) * c.width + x) * 3], 0, 3);
        frontends::SixelPainter sixel(c.cell_w, c.cell_h);
        std::string out = sixel.paint(f.rgb, c.width, c.height, 160, 50);
        SixelImage image = decode_sixel(out);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        ASSERT_EQ(image.drawn_height, c.height);
        // Black where the picture is black, the picture's colours elsewhere.
        EXPECT_EQ(image.at(0, 0), 0u);
        EXPECT_EQ(image.at(c.width - 1, c.height - 1), 0u);
        EXPECT_EQ(image.at(1, c.height / 2), 0u);
        EXPECT_NE(image.at(c.width / 2, c.height / 2), 0u);
    }
}

// The writer never waits: what the terminal does not take stays queued,
// goes out as it reads, is dropped once a stop's deadline has passed, and
// a terminal that is gone (its other side closed) ends all writing.
TEST(TerminalWriter, NeverWaitsForTheTerminal)
{
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int fd = frontends::nonblocking_terminal_output(dup(slave));
    EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
    EXPECT_FALSE(fcntl(slave, F_GETFL) & O_NONBLOCK) << "the terminal's own descriptor still blocks";
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    frontends::TerminalWriter writer(fd);
    std::string frame(1 << 20, 'x');
    writer.write(frame); // far more than the pty holds: returns at once
    EXPECT_FALSE(writer.idle());
    // The terminal reads: everything arrives, in order.
    std::string got;
    char buffer[65536];
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    for (int i = 0; i < 10000 && got.size() < frame.size(); ++i) {
        writer.flush();
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0)
            got.append(buffer, static_cast<size_t>(n));
        else
            std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(got, frame);
    EXPECT_TRUE(writer.flush());
    // It stops reading: a stop drops what it has not taken.
    writer.write(frame);
    EXPECT_FALSE(writer.finish(20ms));
    EXPECT_TRUE(writer.idle());
    // The terminal is gone: nothing more is written, nothing waits.
    close(master);
    writer.write("more");
    writer.flush();
    EXPECT_TRUE(writer.broken());
    EXPECT_TRUE(writer.idle());
    close(fd);
    close(slave);
}

// The machine's console text on the 98 side reaches a terminal that does
// not read through the view's writer too: printing never waits for it,
// and the text arrives whole once it reads again.
TEST(TerminalView, ConsoleTextNeverWaitsForTheTerminal)
{
    Pty pty(80, 24);
    std::string text;
    for (int i = 0; text.size() < 200000; ++i)
        text += "line " + std::to_string(i) + " of the console\n";
    int done[2];
    ASSERT_EQ(pipe(done), 0);
    pty.pause_reading(true); // until the child has printed everything
    fflush(stdout);
    pid_t pid = pty.fork_quietly();
    if (pid == 0) {
        dup2(pty.slave, 1);
        dup2(pty.slave, 2);
        {
            TerminalFrontend view(dup(pty.slave), dup(pty.slave), true, true);
            view.show(console_frame("98 side"));
            std::fputs(text.c_str(), stdout);
            std::fflush(stdout);
            Recorder sink;
            view.poll(sink);
            if (write(done[1], "x", 1) != 1)
                _exit(3);
            view.settle(10s);
        }
        _exit(0);
    }
    close(done[1]);
    pollfd p{done[0], POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 10000), 1) << "the child waits for the terminal";
    pty.pause_reading(false);
    int status = 0;
    std::string out;
    for (int i = 0; i < 1000 && waitpid(pid, &status, WNOHANG) != pid; ++i)
        out += pty.read_output(10);
    out += pty.read_output();
    close(done[0]);
    ASSERT_TRUE(WIFEXITED(status)) << "the child hung";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // OPOST turns each line end into CR LF.
    std::string expected;
    for (char c : text)
        expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_NE(out.find(expected), std::string::npos) << out.size() << " bytes";
}
