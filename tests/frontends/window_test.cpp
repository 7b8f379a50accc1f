// The window view: the console text laid out as the 98-side text screen,
// whole-number scaling, and, on a private X server, the pixels the window
// shows and the keys SDL reports.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdlib>
#include <cstring>

#include "frontends/frontend_window.h"
#include "frontends/text_screen.h"
#include "tests/frontends/frontend_test_util.h"
#include "tests/support/support.h"

using frontends::TextScreen;
using frontends::WindowFrontend;
using machine::Key;
using namespace frontends_test;
using Strings = std::vector<std::string>;

namespace {

std::string row_text(const TextScreen& screen, int row)
{
    std::string text;
    for (int c = 0; c < TextScreen::columns; ++c) {
        uint32_t cp = screen.at(c, row);
        if (cp == 0)
            text += c > 0 && frontends::cell_width_of(screen.at(c - 1, row)) == 2 && screen.at(c - 1, row)
                        ? ""
                        : " ";
        else if (cp < 0x80)
            text += static_cast<char>(cp);
        else
            text += "#"; // any wider character
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

} // namespace

TEST(WindowText, LaysTheConsoleOutAsTheTextScreen)
{
    // Wrapping at 80 columns, full-width characters taking two cells and
    // never split over a line end, tabs, carriage return, BEL unseen.
    std::string text = "first\tx\r>\a\n" + std::string(79, 'a') + "日b\n" + "ﾊﾝｶｸ半角";
    TextScreen s = frontends::layout_console(text);
    EXPECT_EQ(row_text(s, 0), ">irst   x");
    EXPECT_EQ(row_text(s, 1), std::string(79, 'a'));
    EXPECT_EQ(row_text(s, 2), "#b");
    EXPECT_EQ(s.at(0, 2), 0x65E5u); // 日 at the start of the next line
    EXPECT_EQ(s.at(1, 2), 0u);
    EXPECT_EQ(s.at(0, 3), 0xFF8Au); // half-width katakana take one cell each
    EXPECT_EQ(s.at(4, 3), 0x534Au); // 半
    EXPECT_EQ(s.at(6, 3), 0x89D2u); // 角
    EXPECT_EQ(row_text(s, 4), "");

    // Only the last 25 rows are on the screen.
    std::string many;
    for (int i = 0; i < 100; ++i)
        many += "line " + std::to_string(i) + "\n";
    TextScreen last = frontends::layout_console(many);
    EXPECT_EQ(row_text(last, 0), "line 76");
    EXPECT_EQ(row_text(last, 23), "line 99");
    EXPECT_EQ(row_text(last, 24), ""); // the cursor's line

    // Bytes that are no UTF-8 are one cell of U+FFFD each.
    TextScreen bad = frontends::layout_console("a\xff\xfe"
                                               "b");
    EXPECT_EQ(bad.at(1, 0), 0xFFFDu);
    EXPECT_EQ(bad.at(2, 0), 0xFFFDu);
    EXPECT_EQ(bad.at(3, 0), static_cast<uint32_t>('b'));
}

TEST(WindowScale, LargestWholeNumberThatFits)
{
    struct Case {
        int w, h, room_w, room_h, scale;
    };
    const Case cases[] = {
        {640, 400, 1920, 1080 - 64, 2},
        {640, 400, 2560, 1440 - 64, 3},
        {800, 600, 1920, 1080 - 64, 1},
        {640, 480, 3840, 2160 - 64, 4},
        {640, 400, 800, 600, 1},
        {640, 400, 320, 200, 1},
        {0, 0, 800, 600, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frontends::fitting_scale(c.w, c.h, c.room_w, c.room_h), c.scale)
            << c.w << "x" << c.h << " in " << c.room_w << "x" << c.room_h;
}

TEST(RedrawPacing, KeepsToTheRateAndToTheBudget)
{
    using Clock = frontends::RedrawPacer::Clock;
    using namespace std::chrono_literals;
    frontends::RedrawPacer pacer(50.0, 0.05); // 20 ms, 5 %
    auto t = Clock::now();
    EXPECT_TRUE(pacer.due(t));
    pacer.drawn(t, t + 1ms); // cheap: the rate decides
    EXPECT_FALSE(pacer.due(t + 19ms));
    EXPECT_TRUE(pacer.due(t + 20ms));
    pacer.drawn(t, t + 3ms); // dear: 3 ms is 5 % of 60 ms
    EXPECT_FALSE(pacer.due(t + 59ms));
    EXPECT_TRUE(pacer.due(t + 60ms));
}

TEST(RedrawPacing, AMovingPictureKeepsTheRefreshRate)
{
    using Clock = frontends::RedrawPacer::Clock;
    using namespace std::chrono_literals;
    frontends::RedrawPacer pacer(50.0, 0.05); // 20 ms, 5 %
    auto t = Clock::now();
    pacer.drawn(t, t + 10ms); // dear: 200 ms before the next drawing of a still picture
    EXPECT_FALSE(pacer.due(t + 100ms));
    // While it moves, the rate alone decides, and a frame that came late
    // does not put the next one off.
    EXPECT_FALSE(pacer.due(t + 19ms, true));
    EXPECT_TRUE(pacer.due(t + 20ms, true));
    pacer.drawn(t + 23ms, t + 33ms);
    EXPECT_TRUE(pacer.due(t + 40ms, true));
    // After a pause the cadence starts again.
    pacer.drawn(t + 500ms, t + 510ms);
    EXPECT_FALSE(pacer.due(t + 519ms, true));
    EXPECT_TRUE(pacer.due(t + 520ms, true));
}

class WindowView : public testing::Test {
  protected:
    // One X server for all: SDL stays connected to it once its video is up.
    static void SetUpTestSuite() { x_ = new PrivateX; }
    static void TearDownTestSuite()
    {
        delete x_;
        x_ = nullptr;
    }

    void SetUp() override
    {
        if (!x_->ok())
            GTEST_SKIP() << "no Xvfb";
        setenv("DISPLAY", x_->display().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        view_ = WindowFrontend::open(true);
        ASSERT_TRUE(view_) << SDL_GetError();
    }
    void TearDown() override
    {
        if (view_)
            view_->shutdown();
        view_.reset();
        unsetenv("DISPLAY");
    }
    static PrivateX* x_;
    std::unique_ptr<WindowFrontend> view_;
};

PrivateX* WindowView::x_ = nullptr;

TEST_F(WindowView, ShowsThePictureAtWholeScale)
{
    for (auto [w, h] : {std::pair{640, 400}, std::pair{800, 600}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        frontends::MonitorFrame frame = picture_frame(w, h, w);
        std::vector<uint8_t> picture = frame.rgb;
        view_->show(std::move(frame));
        // 1600 x 1200 desktop, less room for the frame: 640 x 400 twice, 800 x 600 once.
        int n = view_->scale();
        EXPECT_EQ(n, w == 640 ? 2 : 1);
        int cw = 0, ch = 0;
        std::vector<uint8_t> shown;
        ASSERT_TRUE(view_->read_back(cw, ch, shown));
        ASSERT_EQ(cw, w * n);
        ASSERT_EQ(ch, h * n);
        int wrong = 0;
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x)
                wrong += std::memcmp(&shown[(static_cast<size_t>(y) * cw + x) * 3],
                                     &picture[(static_cast<size_t>(y / n) * w + x / n) * 3], 3) != 0;
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(WindowView, ShowsTheConsoleTextOnThe98Side)
{
    view_->show(console_frame("KIRIMON\n日本語 ﾃｷｽﾄ\n"));
    int n = view_->scale();
    int cw = 0, ch = 0;
    std::vector<uint8_t> shown;
    ASSERT_TRUE(view_->read_back(cw, ch, shown));
    ASSERT_EQ(cw, 640 * n);
    ASSERT_EQ(ch, 400 * n);
    if (const char* keep = std::getenv("KIRIMON_KEEP_CAPTURE")) {
        support::Image image{cw, ch, shown};
        support::write_ppm(keep, image);
    }
    // Lit pixels in the cell of each character, none in empty cells.
    auto lit = [&](int column, int row, int cells) {
        int count = 0;
        for (int y = row * 16 * n; y < (row + 1) * 16 * n; ++y)
            for (int x = column * 8 * n; x < (column + cells) * 8 * n; ++x)
                count += shown[(static_cast<size_t>(y) * cw + x) * 3] > 128;
        return count;
    };
    for (int c = 0; c < 7; ++c)
        EXPECT_GT(lit(c, 0, 1), 4 * n) << "K I R I M O N, cell " << c;
    EXPECT_EQ(lit(7, 0, 73), 0);
    for (int c = 0; c < 6; c += 2)
        EXPECT_GT(lit(c, 1, 2), 20 * n) << "kanji at cell " << c;
    EXPECT_EQ(lit(6, 1, 1), 0); // the blank
    for (int c = 7; c < 10; ++c)
        EXPECT_GT(lit(c, 1, 1), 3 * n) << "half-width kana at cell " << c;
    EXPECT_EQ(lit(0, 2, 80), 0);
}

// Every glyph whole: the descenders of g j p q y end inside their cell, and
// the capitals of the next row start inside theirs.
TEST_F(WindowView, GlyphsFitTheirCells)
{
    view_->show(console_frame("gjpqy\nMHAEJ\n"));
    int n = view_->scale();
    int cw = 0, ch = 0;
    std::vector<uint8_t> shown;
    ASSERT_TRUE(view_->read_back(cw, ch, shown));
    auto rows_lit = [&](int column, int row) {
        std::vector<int> rows;
        for (int y = row * 16 * n; y < (row + 1) * 16 * n; ++y) {
            bool any = false;
            for (int x = column * 8 * n; x < (column + 1) * 8 * n; ++x)
                any = any || shown[(static_cast<size_t>(y) * cw + x) * 3] > 60;
            if (any)
                rows.push_back(y - row * 16 * n);
        }
        return rows;
    };
    for (int c = 0; c < 5; ++c) {
        auto descender = rows_lit(c, 0);
        ASSERT_FALSE(descender.empty()) << c;
        EXPECT_LT(descender.back(), 16 * n - 1) << "cut at the cell's foot, cell " << c;
        EXPECT_GT(descender.back(), 11 * n) << "no descender, cell " << c;
        auto capital = rows_lit(c, 1);
        ASSERT_FALSE(capital.empty()) << c;
        EXPECT_GT(capital.front(), 0) << "cut at the cell's head, cell " << c;
    }
}

TEST_F(WindowView, KeysFromSdlEvents)
{
    view_->show(picture_frame(640, 400));
    Recorder sink;
    view_->poll(sink); // the window's own start-up events
    sink.log.clear();

    auto key = [](Uint32 type, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
        SDL_Event e{};
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    };
    auto text = [](const char* t) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::strncpy(e.text.text, t, sizeof e.text.text - 1);
        SDL_PushEvent(&e);
    };
    key(SDL_KEYDOWN, SDLK_LSHIFT, KMOD_LSHIFT);
    key(SDL_KEYDOWN, SDLK_DOWN, KMOD_LSHIFT);
    key(SDL_KEYUP, SDLK_DOWN, KMOD_LSHIFT);
    key(SDL_KEYUP, SDLK_LSHIFT, KMOD_NONE);
    view_->poll(sink);
    // The release came with the press: it waits for the next poll, so that
    // the machine sees the key down at least once.
    EXPECT_EQ(sink.log, (Strings{"shift down", "shift down", "hold down", "press down shift", "shift up"}));
    sink.log.clear();
    view_->poll(sink);
    EXPECT_EQ(sink.log, Strings{"free down"});

    sink.log.clear();
    key(SDL_KEYDOWN, SDLK_LEFT);
    view_->poll(sink);
    key(SDL_KEYUP, SDLK_LEFT);
    view_->poll(sink);
    EXPECT_EQ(sink.log, (Strings{"shift up", "hold left", "press left", "free left"}));

    sink.log.clear();
    key(SDL_KEYDOWN, SDLK_TAB);
    key(SDL_KEYDOWN, SDLK_SPACE);
    text(" ");
    key(SDL_KEYDOWN, SDLK_RETURN);
    key(SDL_KEYDOWN, SDLK_ESCAPE);
    key(SDL_KEYDOWN, SDLK_2);
    text("2");
    key(SDL_KEYDOWN, SDLK_PAGEDOWN);
    key(SDL_KEYDOWN, SDLK_c, KMOD_LCTRL);
    view_->poll(sink);
    EXPECT_EQ(sink.log, (Strings{"press tab", "press space", "press return", "press esc", "press char '2'",
                                 "press roll-up", "press ctrl-c"}));

    // Closing the window is Ctrl-C.
    sink.log.clear();
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    view_->wait(sink, 200);
    EXPECT_EQ(sink.log, Strings{"press ctrl-c"});
}
