// The terminal view: keys from input bytes, held cursor keys from
// auto-repeat, the picture in half-block cells redrawn only where it
// changed, and the terminal given back on every way out.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "frontends/frontend_terminal.h"
#include "frontends/terminal_cells.h"
#include "frontends/terminal_keys.h"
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
        std::string first = pty.read_output();
        screen.feed(first);
        EXPECT_TRUE(screen.alternate());
        EXPECT_FALSE(screen.cursor_visible());
        std::string why;
        EXPECT_TRUE(screen.shows(frontends::fit_picture(frame, 100, 30), &why)) << why;

        // The same picture again: nothing to send.
        view.show(frame);
        EXPECT_EQ(pty.read_output(), "");

        // A patch changes: only its cells go out, and the screen is right.
        MonitorFrame changed = frame;
        for (int y = 100; y < 140; ++y)
            for (int x = 200; x < 260; ++x)
                std::memset(&changed.rgb[(y * 640 + x) * 3], 0xFF, 3);
        view.show(changed);
        std::string patch = pty.read_output();
        screen.feed(patch);
        EXPECT_TRUE(screen.shows(frontends::fit_picture(changed, 100, 30), &why)) << why;
        EXPECT_GT(patch.size(), 0u);
        EXPECT_LT(patch.size(), first.size() / 10);

        // The 98 side is the normal screen.
        view.show(console_frame("text"));
        screen.feed(pty.read_output());
        EXPECT_FALSE(screen.alternate());
        EXPECT_TRUE(screen.cursor_visible());

        // Back to the picture: all of it is drawn again on the fresh screen.
        view.show(changed);
        screen.feed(pty.read_output());
        EXPECT_TRUE(screen.alternate());
        EXPECT_TRUE(screen.shows(frontends::fit_picture(changed, 100, 30), &why)) << why;

        // Resized: fitted anew to the new size.
        pty.resize(60, 20);
        screen.resize(60, 20);
        raise(SIGWINCH);
        Recorder sink;
        view.poll(sink);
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
