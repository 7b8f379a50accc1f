// Display setup: output size, width limit, virtual screen layout, the
// reports and the hardware stops.
#include <gtest/gtest.h>

#include "core/program_state.h"
#include "display/display_state.h"
#include "display/hardware.h"
#include "display/setup.h"
#include "display/window.h"
#include "driver/scan_pipeline.h"
#include "tests/display_view/harness.h"

namespace {

using display_view::quiet_machine;
using display_view::run_on_machine;

// Scales count in 128ths and round down, while scaled sizes round up: 1600 pixels on a 640-pixel
// screen give 640 * 128 / 1600 = 51, and 1600 * 51 / 128 = 637.5 becomes 638. Mode 6 takes the
// smaller of the two ratios so that both sides fit. Mode 8 rounds its eighth up (100 gives 13),
// but mode 2 rounds its half down (1001 gives 500).
TEST(OutputSize, ModesScaleAsTheScreenAsks)
{
    struct Case {
        int16_t mode, fw, fh, sw, sh;
        // A picture that already fits in mode 5 or 6 comes back as mode 0 with scale 0; the fixed
        // modes 2, 3 and 8 keep their number but also report scale 0.
        OutputSize expected;
    };
    const Case cases[] = {
        {5, 1024, 768, 800, 600, {5, 800, 600, 100}},
        {5, 600, 400, 800, 600, {0, 600, 400, 0}},   // fits: full size
        {6, 1600, 900, 640, 480, {6, 638, 359, 51}}, // sx 51, sy 68
        {6, 600, 900, 640, 480, {6, 319, 479, 68}},  // taller than the screen only: sy wins
        {6, 640, 480, 640, 480, {0, 640, 480, 0}},
        {8, 100, 100, 640, 400, {8, 13, 13, 0}},
        {2, 1001, 801, 640, 400, {2, 500, 400, 0}},
        {3, 1280, 1000, 640, 400, {3, 1280, 1000, 0}},
        {0, 3000, 2000, 640, 480, {0, 3000, 2000, 0}},
    };
    for (const Case& c : cases) {
        OutputSize out = output_size(c.mode, c.fw, c.fh, {c.sw, c.sh});
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " " << c.fw << "x" << c.fh);
        EXPECT_EQ(out.mode, c.expected.mode);
        EXPECT_EQ(out.width, c.expected.width);
        EXPECT_EQ(out.height, c.expected.height);
        EXPECT_EQ(out.scale, c.expected.scale);
    }
}

// The limit rounds up to a multiple of the unit, unless that passes 2044; then the largest
// multiple below it is taken. 1301 in units of 4 becomes 1304, while 2044 in units of 24 would
// become 2064 and so drops to 85 * 24 = 2040.
TEST(WidthLimit, AlignedWithinTheWidestPitch)
{
    struct Case {
        int16_t limit, unit, expected;
    };
    const Case cases[] = {
        {1300, 4, 1300},  {1301, 4, 1304},  {2044, 4, 2044},  {2176, 4, 2044}, // 4 MB default at 480 lines
        {2044, 16, 2032}, // block mode, Hmax 2: 2048 would not fit the pitch
        {2044, 8, 2040},  {2044, 24, 2040}, {2044, 32, 2016}, {1088, 16, 1088},
    };
    for (const Case& c : cases)
        EXPECT_EQ(aligned_width_limit(c.limit, c.unit), c.expected) << c.limit << " unit " << c.unit;
}

// The picture width rounds up to the unit (1021 gives 1024, and 1000 in units of 16 gives 1008),
// is cut to the limit, and is then raised to the screen width if still narrower. The screen comes
// last, so it wins over a smaller limit.
TEST(VirtualWidth, BetweenScreenAndLimit)
{
    struct Case {
        int16_t width, unit, limit, screen, expected;
    };
    const Case cases[] = {
        {13, 4, 640, 640, 640}, // small pictures still get the screen's pitch
        {1024, 4, 1300, 640, 1024},  {3000, 4, 1088, 640, 1088}, {1021, 4, 2044, 640, 1024},
        {1000, 4, 640, 800, 800}, // a limit below the screen never narrows the pitch
        {1000, 16, 2032, 640, 1008},
    };
    for (const Case& c : cases)
        EXPECT_EQ(virtual_width_for(c.width, c.unit, c.limit, c.screen), c.expected) << c.width;
    // Whole lines only, at 4 bytes a pixel: 2 MB / (1088 * 4) is 481.9 and counts as 481, since a
    // partly held line is no use.
    EXPECT_EQ(vram_lines_for(2, 1088), 481);
    EXPECT_EQ(vram_lines_for(1, 640), 409);
    EXPECT_EQ(vram_lines_for(4, 2044), 513);
}

// setup_display on the machine: what it programs, lays out and writes back.
struct SetupCase {
    // Becomes the suffix of the test's name, so it must be unique among the cases and hold only
    // characters GoogleTest accepts there.
    const char* name;
    int vram_mb;
    // A limit of 0 leaves the choice to setup, which writes its own value back: 1088 with 2 MB at
    // 480 lines, for instance. A given limit is written back aligned, as 2044 becomes 2032 in the
    // block mode case.
    int16_t monitor, mode, fw, fh, max_h, limit;
    // expected
    int16_t monitor_after, mode_after, limit_after;
    // The shown size is what remains after cutting to the virtual width, so a 3000-pixel picture
    // shows 1088 on a 1088 pitch. x_origin centres a narrower picture: (640 - 13) / 2 = 313. A
    // scale of 0 means the scale is not checked.
    int16_t screen_w, screen_h, virtual_width, vram_lines, shown_w, shown_h, x_origin, scale;
    const char* printed; // reduced size line, or "" for none
};

// Serves only the parameterized test; the plain Setup tests further down share the suite name but
// not this fixture.
class Setup : public testing::TestWithParam<SetupCase> {};

TEST_P(Setup, LaysOutTheVirtualScreen)
{
    const SetupCase& c = GetParam();
    machine::MachineConfig config = quiet_machine();
    config.vram_mb = c.vram_mb;
    DisplayGeometry g{};
    ViewerSettings s{};
    int16_t pitch = 0;
    // The results are copied out within the run. Should setup stop the program early, the copies
    // keep their zeros, which is why the exit code is asserted before they are compared.
    auto run = run_on_machine(config, [&] {
        g_state.settings.monitor_type = c.monitor;
        g_state.settings.output_mode = c.mode;
        g_state.settings.width_limit = c.limit;
        g_state.frame.width = c.fw;
        g_state.frame.height = c.fh;
        g_state.frame.max_h = static_cast<uint16_t>(c.max_h);
        g_state.frame.max_v = 1;
        set_up_display();
        g = g_display.geometry;
        s = g_state.settings;
        pitch = g_display.window.pitch;
    });
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(s.monitor_type, c.monitor_after);
    EXPECT_EQ(s.output_mode, c.mode_after);
    EXPECT_EQ(s.width_limit, c.limit_after);
    EXPECT_EQ(g.screen_width, c.screen_w);
    EXPECT_EQ(g.screen_height, c.screen_h);
    EXPECT_EQ(g.virtual_width, c.virtual_width);
    EXPECT_EQ(pitch, c.virtual_width);
    EXPECT_LE(g.virtual_width, WIDEST_PITCH);
    // Holds even when the user's limit is below the screen: with limit 640 on an 800-pixel screen
    // the pitch is 800.
    EXPECT_GE(g.virtual_width, g.screen_width);
    EXPECT_EQ(g.vram_lines, c.vram_lines);
    EXPECT_EQ(g.shown_width, c.shown_w);
    EXPECT_EQ(g.shown_height, c.shown_h);
    EXPECT_EQ(g.x_origin, c.x_origin);
    if (c.scale) {
        EXPECT_EQ(g.scale_x, c.scale);
        EXPECT_EQ(g.scale_y, c.scale);
    }
    if (*c.printed) {
        EXPECT_NE(run.out.find(c.printed), std::string::npos) << run.out;
    } else {
        // Searching for the label alone catches a reduced size line with any numbers. The mode 8
        // case expects none although its picture shrinks.
        EXPECT_EQ(run.out.find("縮小サイズ"), std::string::npos) << run.out;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, Setup, testing::Values(
    SetupCase{"FitWidthOn800", 4, 3, 5, 1024, 768, 1, 0,
              3, 5, 1628, 800, 600, 800, 1310, 800, 600, 0, 100, "縮小サイズ = 800 X 600\n"},
    SetupCase{"FitWidthAlreadyFits", 4, 3, 5, 600, 400, 1, 0,
              1, 0, 2044, 640, 480, 640, 1638, 600, 400, 20, 0, ""},
    SetupCase{"FitScreen1600x900", 4, 1, 6, 1600, 900, 1, 0,
              1, 6, 2044, 640, 480, 640, 1638, 638, 359, 1, 51, "縮小サイズ = 638 X 359\n"},
    SetupCase{"EighthSizeSmall", 4, 0, 8, 100, 100, 1, 0,
              0, 8, 2044, 640, 400, 640, 1638, 13, 13, 313, 0, ""},
    SetupCase{"TwoMegabytesWide", 2, 1, 0, 3000, 2000, 1, 0,
              1, 0, 1088, 640, 480, 1088, 481, 1088, 2000, 0, 0, ""},
    SetupCase{"FourMegabytesAt480", 4, 1, 0, 3000, 300, 1, 0,
              1, 0, 2044, 640, 480, 2044, 513, 2044, 300, 0, 0, ""},
    SetupCase{"BlockModeHmax2", 4, 0, 3, 3000, 300, 2, 2044,
              0, 3, 2032, 640, 400, 2032, 516, 2032, 300, 0, 0, ""},
    SetupCase{"LimitBelowScreen", 4, 3, 0, 1000, 700, 1, 640,
              3, 0, 640, 800, 600, 800, 1310, 800, 700, 0, 0, ""},
    SetupCase{"HalfSizeOdd", 1, 0, 2, 1001, 801, 1, 0,
              0, 2, 640, 640, 400, 640, 409, 500, 400, 70, 0, "縮小サイズ = 500 X 400\n"}),
    [](const testing::TestParamInfo<SetupCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(Setup, TallPictureWithoutEmsKeepsWhatVideoMemoryHolds)
{
    struct Case {
        bool ems;
        int16_t multi;
        int16_t expected_height;
    };
    // 1 MB holds 1048576 / (640 * 4) = 409 whole lines. The full 5000 are kept only with EMS
    // present and multi_resource 0; a value of -1 gives the same 409 as having no EMS.
    for (Case c : {Case{true, 0, 5000}, Case{false, 0, 409}, Case{true, -1, 409}}) {
        machine::MachineConfig config = quiet_machine();
        config.vram_mb = 1;
        config.ems_present = c.ems;
        int16_t shown = 0;
        uint16_t handle = 0;
        auto run = run_on_machine(config, [&] {
            g_state.settings.output_mode = 0;
            g_state.settings.multi_resource = c.multi;
            g_state.frame.width = 640;
            g_state.frame.height = 5000;
            g_state.frame.max_h = g_state.frame.max_v = 1;
            set_up_display();
            shown = g_display.geometry.shown_height;
            handle = g_display.ems.handle;
        });
        ASSERT_EQ(run.exit_code, 0) << run.out;
        EXPECT_EQ(shown, c.expected_height) << "ems " << c.ems << " multi " << c.multi;
        // An EMS handle must exist exactly when the full height was kept, so a multi-resource run
        // may not take one even though EMS is there.
        EXPECT_EQ(handle != 0, c.expected_height == 5000);
    }
}

// -c1 clears only a picture that leaves part of the screen; -c0 never, -c2 always.
TEST(Setup, ClearsVideoMemoryOnlyWhenAsked)
{
    struct Case {
        int16_t clear_mode, fw, fh;
        bool cleared;
    };
    const Case cases[] = {{1, 640, 400, false},
                          {1, 639, 400, true},
                          {1, 640, 399, true},
                          {0, 100, 100, false},
                          {2, 640, 400, true}};
    for (const Case& c : cases) {
        bool cleared = false;
        auto run = run_on_machine(quiet_machine(), [&] {
            g_state.settings.output_mode = 0;
            g_state.frame.width = 640;
            g_state.frame.height = 400;
            g_state.frame.max_h = g_state.frame.max_v = 1;
            // The first setup only programs the board, so clearing is off and the result depends
            // on the second setup alone.
            g_state.settings.clear_mode = 0;
            set_up_display();
            // A second file on the programmed board: mark a pixel, set up again.
            window_write8(map_window(100, 300), 0x5A);
            g_state.settings.clear_mode = c.clear_mode;
            g_state.frame.width = c.fw;
            g_state.frame.height = c.fh;
            set_up_display();
            // The position is mapped afresh because the offset belongs to wherever the window
            // stood before the second setup. Pixel (100, 300) lies inside the 639 x 400 and 640 x
            // 399 pictures, so a zero there shows that clearing also covers the area the picture
            // will fill.
            cleared = window_read8(map_window(100, 300)) == 0;
        });
        ASSERT_EQ(run.exit_code, 0) << run.out;
        EXPECT_EQ(cleared, c.cleared) << "-c" << c.clear_mode << " " << c.fw << "x" << c.fh;
    }
}

// The slot picks the last digit of the reported ports (slot 4 gives XXE4 and XXE5), and the vendor
// code is printed in hexadecimal.
TEST(Setup, ReportsTheBoardOnceAtDetailTwo)
{
    struct Case {
        int slot;
        uint8_t vendor;
        int vram;
        const char* ports;
        const char* vendor_line;
        const char* memory;
    };
    const Case cases[] = {
        {0, 0xFA, 4, "使用Ｉ／Ｏポート番号は XXE0 , XXE1 , 46E8 です\n", "ベンダー別初期化コードは FA です\n",
         "実装メモリー量は 4 MB です\n"},
        {4, 0xB2, 2, "使用Ｉ／Ｏポート番号は XXE4 , XXE5 , 46E8 です\n", "ベンダー別初期化コードは B2 です\n",
         "実装メモリー量は 2 MB です\n"},
    };
    for (const Case& c : cases) {
        machine::MachineConfig config = quiet_machine();
        config.slot = c.slot;
        config.vendor = c.vendor;
        config.vram_mb = c.vram;
        auto run = run_on_machine(config, [&] {
            g_state.settings.detail_level = 2;
            g_state.settings.output_mode = 0;
            g_state.frame.width = 640;
            g_state.frame.height = 400;
            g_state.frame.max_h = g_state.frame.max_v = 1;
            set_up_display();
            g_state.settings.monitor_type = 1; // the next file programs 640 x 480
            set_up_display();
        });
        ASSERT_EQ(run.exit_code, 0) << run.out;
        std::string expected = std::string(c.ports) + c.vendor_line + c.memory;
        // Compares the whole output rather than searching it, so a second report from the second
        // setup, or a reduced size line, would fail here.
        EXPECT_EQ(run.out, expected);
    }
}

// The two stops are distinct: with no board, setup reports that it recognizes no accelerator; with
// a board whose chip value is 0x98, it reports that the Alpine is not found.
TEST(Setup, HardwareFailuresStopWithCodeOne)
{
    struct Case {
        machine::PortScheme board;
        uint8_t chip;
        const char* message;
    };
    const Case cases[] = {
        {machine::PortScheme::None, 0xA8, "グラフィック・アクセラレータを認識できません\n"},
        {machine::PortScheme::A, 0x98, "Ａｌｐｉｎｅが見つかりません\n"},
    };
    for (const Case& c : cases) {
        machine::MachineConfig config = quiet_machine();
        config.board = c.board;
        config.chip = c.chip;
        auto run = run_on_machine(config, [&] {
            g_state.settings.output_mode = 0;
            g_state.frame.width = 640;
            g_state.frame.height = 400;
            set_up_display();
        });
        EXPECT_EQ(run.exit_code, 1);
        // The exact match also requires that nothing else is printed before the stop.
        EXPECT_EQ(run.out, c.message);
    }
}

} // namespace
