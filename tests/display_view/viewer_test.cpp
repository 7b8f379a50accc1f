// The viewing loops: keys, limits, EMS swaps and what the screen shows.
#include <gtest/gtest.h>

#include "core/program_state.h"
#include "display/display_state.h"
#include "display/viewer.h"
#include "tests/display_view/harness.h"

namespace {

using display_view::display_start;
using display_view::first_wrong_line;
using display_view::quiet_machine;
using display_view::run_on_machine;
using display_view::set_up_and_draw;

struct ViewCase {
    const char* keys;
    int16_t x, y;
    int16_t key; // that ended the loop
};

struct Picture {
    int vram_mb;
    bool ems;
    int ems_pages;
    int16_t mode, fw, fh, rows_drawn;
};

struct ViewResult {
    int exit_code;
    std::string out;
    int16_t key, last_key;
    int32_t start;
    int16_t pitch;
    int wrong_line;
};

ViewResult view(const Picture& p, const char* keys, int16_t x, int16_t y)
{
    machine::MachineConfig config = quiet_machine(keys);
    config.vram_mb = p.vram_mb;
    config.ems_present = p.ems;
    config.ems_pages = p.ems_pages;
    ViewResult r{};
    auto run = run_on_machine(config, [&] {
        set_up_and_draw(p.mode, p.fw, p.fh, p.rows_drawn);
        r.key = g_display.ems.handle != 0 ? view_picture_scrolling() : view_picture();
        r.last_key = g_state.settings.last_key;
        r.start = display_start();
        r.pitch = g_display.geometry.virtual_width;
        r.wrong_line = first_wrong_line(x, y);
    });
    r.exit_code = run.exit_code;
    r.out = run.out;
    return r;
}

void expect_view(const Picture& p, const ViewCase& c)
{
    SCOPED_TRACE(c.keys);
    ViewResult r = view(p, c.keys, c.x, c.y);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.key, c.key);
    EXPECT_EQ(r.last_key, c.key);
    // The display start register holds 20 bits of pixels.
    EXPECT_EQ(r.start, (static_cast<int32_t>(c.y) * r.pitch + c.x) & 0xFFFFF);
    EXPECT_EQ(r.wrong_line, -1) << "the screen at (" << c.x << ", " << c.y << ")";
}

// 1280 x 1000 on 4 MB at 640 x 400: 819 lines in video memory, the other
// 181 in EMS; the view starts at the bottom, y = 600.
TEST(ScrollingView, KeysReachEveryLimit)
{
    const Picture picture{4, true, 2048, 0, 1280, 1000, 1000};
    const ViewCase cases[] = {
        {"space", 0, 600, 0x20},
        {"up*5,return", 0, 595, 0x0D},
        {"shift+up*5,shift+up*5,shift+up*5,esc", 0, 597, 0x1B},
        {"up*700,space", 0, 0, 0x20},
        {"8,space", 0, 0, 0x20},
        {"up*700,down*300,space", 0, 300, 0x20},
        {"up*650,2,space", 0, 600, 0x20},
        {"right*700,space", 640, 600, 0x20},
        {"6,space", 640, 600, 0x20},
        {"6,4,space", 0, 600, 0x20},
        {"down*5,left*5,2,4,space", 0, 600, 0x20},
        {"8,6,space", 640, 0, 0x20},
        {"up*3,tab,x,up*3,space", 0, 594, 0x20},
    };
    for (const ViewCase& c : cases)
        expect_view(picture, c);
}

// A picture no larger than the screen: every key is at its limit at once.
TEST(View, SmallPictureNeverMoves)
{
    const Picture picture{4, true, 2048, 0, 300, 200, 200};
    expect_view(picture, {"up*3,down*3,left*3,right*3,2,4,6,8,shift+up,space", 0, 0, 0x20});
}

// 600 x 2000 on 1 MB: narrower than the 640-pixel pitch, 409 lines held.
TEST(ScrollingView, NarrowPictureSwapsWholeLines)
{
    const Picture picture{1, true, 2048, 0, 600, 2000, 2000};
    for (const ViewCase& c : {ViewCase{"8,space", 0, 0, 0x20}, ViewCase{"8,2,space", 0, 1600, 0x20},
                              ViewCase{"up*1000,down*10,space", 0, 610, 0x20}})
        expect_view(picture, c);
}

// With 10 pages of 16 KB, 85 lines of 1920 bytes fit beside the 409 of
// video memory: the view reaches line 2000 - 494 and no further.
TEST(ScrollingView, ShortStoreLimitsTheView)
{
    const Picture picture{1, true, 10, 0, 640, 2000, 2000};
    expect_view(picture, {"8,space", 0, 1506, 0x20});
    expect_view(picture, {"up*200,down*200,space", 0, 1600, 0x20});
}

// Without a store, a picture taller than video memory is drawn through and
// video memory keeps its last 409 whole lines: the view scrolls over them.
TEST(View, TallPictureWithoutStoreShowsTheLastLinesInOrder)
{
    const Picture picture{1, false, 0, 0, 640, 5000, 5000};
    expect_view(picture, {"up*20,space", 0, 4591, 0x20});
    expect_view(picture, {"8,space", 0, 4591, 0x20});
    expect_view(picture, {"shift+up,shift+up,shift+up,space", 0, 4597, 0x20});
    expect_view(picture, {"up*20,down*20,space", 0, 4600, 0x20});
    // Line 4590 is already partly overwritten: the limit is the next one.
    ViewResult r = view(picture, "space", 0, 4590);
    EXPECT_EQ(r.wrong_line, 4590);
}

// An odd half-size picture: 1280 x 1075 gives 640 x 537 and one more row.
TEST(View, OddHalfSizeRowLosesNoShownLine)
{
    struct Case {
        bool ems;
        int pages;
        int16_t top;
    };
    // 16 pages keep every line; 15 hold 128 lines, one short; without a
    // store video memory holds lines 129 to 537.
    for (const Case& c : {Case{true, 16, 0}, Case{true, 15, 1}, Case{false, 0, 129}}) {
        SCOPED_TRACE(c.pages);
        const Picture picture{1, c.ems, c.pages, 2, 1280, 1075, 538};
        expect_view(picture, {"8,space", 0, c.top, 0x20});
        expect_view(picture, {"8,2,space", 0, 137, 0x20});
    }
}

// 1280 x 819 at half size is 409 lines, just what 1 MB holds; its extra
// row pushes line 0 out, which the store keeps.
TEST(View, OddHalfSizePictureFillingVideoMemoryKeepsItsFirstLine)
{
    const Picture picture{1, true, 2048, 2, 1280, 819, 410};
    expect_view(picture, {"8,space", 0, 0, 0x20});
    expect_view(picture, {"8,2,space", 0, 9, 0x20});
    expect_view(picture, {"up*4,space", 0, 5, 0x20});
}

// Two 400-line pictures of one file (-y) on 1 MB at 640 x 480: the screen
// is taller than the 409 lines video memory holds, so the view stays where
// drawing left it.
TEST(View, MultiResourceViewStaysWhereDrawingLeftIt)
{
    machine::MachineConfig config = quiet_machine("up*5,8,down,2,space");
    config.vram_mb = 1;
    int32_t start = -1;
    int16_t t = 0;
    auto run = run_on_machine(config, [&] {
        g_state.settings.multi_resource = -1;
        g_state.settings.monitor_type = 1;
        set_up_and_draw(0, 640, 400, 800);
        g_state.picture_row_offset = 400; // the second picture
        t = picture_height();
        view_picture();
        start = display_start();
    });
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(t, 800);
    EXPECT_EQ(start, 320 * 640);
}

// A file with no picture as the first of a run: nothing to move, no board
// to switch; other keys still ring, and so do the arrows, which were never
// given the viewer's codes.
TEST(View, WithoutABoardNothingMoves)
{
    machine::MachineConfig config = quiet_machine("up*3,2,8,6,4,tab,x,q,esc");
    int16_t key = 0;
    auto run = run_on_machine(config, [&] { key = view_picture(); });
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(key, 0x1B);
    EXPECT_EQ(g_state.settings.last_key, 0x1B);
    EXPECT_EQ(run.out, "\a\a\a");
}

TEST(View, OtherKeysRingAndDigitScrollStopsAtAKey)
{
    const Picture picture{4, true, 2048, 0, 1280, 1000, 1000};
    ViewResult r = view(picture, "q,z,8,pause:30,x,space", 0, 0);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out, "\a\a\a");
    int32_t y = r.start / r.pitch; // below 2^20 pixels here
    EXPECT_LT(y, 600) << "the 8 key scrolled";
    EXPECT_GT(y, 600 - 40) << "and stopped at the key typed after the pause";
    EXPECT_EQ(r.key, 0x20) << "the stopping key was dropped, space ended the loop";
}

} // namespace
