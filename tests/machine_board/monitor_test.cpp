// The monitor: the accelerator's picture as the registers make it, the
// screenshot captures and the video-memory dump.
#include <gtest/gtest.h>

#include <filesystem>

#include "machine/monitor.h"
#include "rig.h"
#include "tests/support/support.h"

using machine::Monitor;
using machine::PortScheme;
using rig::Rig;

namespace {

// A board brought up as the viewer does it, showing the accelerator.
struct Shown {
    // Uses EXPECT, not ASSERT, because gtest's ASSERT macros return from the function and cannot
    // be used in a constructor. A failed bring-up step is therefore reported and the later steps
    // still run.
    explicit Shown(machine::MachineConfig c, int monitor_type = 0) : r(c)
    {
        EXPECT_TRUE(r.detect());
        EXPECT_EQ(r.detect_vendor_code(), c.vendor);
        r.program_mode(monitor_type);
        EXPECT_EQ(r.size_memory(), c.vram_mb);
        r.select_accelerator();
    }
    Rig r;
};

// Distinct bytes for every pixel address: blue, green, red, fourth.
void paint(machine::Board& board)
{
    // The pixel number is stored low byte first, so pixel 0x12345 holds 45 23 01 77. Even 4 MB has
    // only 0x100000 pixels, so three bytes identify each one, and the constant fourth byte never
    // takes part in expect_pixel.
    machine::ZeroedMemory& vram = board.writable_vram();
    for (size_t p = 0; p < vram.size() / 4; ++p) {
        vram[p * 4] = static_cast<uint8_t>(p);
        vram[p * 4 + 1] = static_cast<uint8_t>(p >> 8);
        vram[p * 4 + 2] = static_cast<uint8_t>(p >> 16);
        vram[p * 4 + 3] = 0x77;
    }
}

// What the monitor must show at (x, y): red, green, blue = bytes 2, 1, 0 of
// the pixel at start + y x pitch + x, wrapping at the memory size.
void expect_pixel(const Monitor::Picture& pic, const machine::Board& board, int x, int y, uint32_t start,
                  uint32_t pitch)
{
    const uint32_t p = (start + y * pitch + x) % (board.vram_size() / 4);
    // Rows are packed at three bytes per pixel with no padding. Nothing here checks bounds, so
    // callers assert the picture's size first.
    const uint8_t* rgb = &pic.rgb[(static_cast<size_t>(y) * pic.width + x) * 3];
    EXPECT_EQ(rgb[0], static_cast<uint8_t>(p >> 16)) << x << "," << y;
    EXPECT_EQ(rgb[1], static_cast<uint8_t>(p >> 8)) << x << "," << y;
    EXPECT_EQ(rgb[2], static_cast<uint8_t>(p)) << x << "," << y;
}

} // namespace

TEST(Monitor, PictureOfEveryModeTable)
{
    struct Case {
        int type, width, height;
        const char* name;
    } cases[] = {{0, 640, 400, "640x400x32"},
                 {1, 640, 480, "640x480x32"},
                 {2, 640, 480, "640x480x32"},
                 {3, 800, 600, "800x600x32"},
                 {4, 800, 600, "800x600x32"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        Shown s(rig::config(PortScheme::A, 2, 4), k.type);
        machine::Board& board = s.r.board();
        paint(board);
        EXPECT_EQ(board.mode_name(), k.name);
        EXPECT_EQ(board.pitch_pixels(), k.width);
        const Monitor::Picture pic = s.r.machine().monitor().accelerator_picture();
        // These must be ASSERTs: expect_pixel indexes rgb directly, and a smaller picture would be
        // read past its end.
        ASSERT_EQ(pic.width, k.width);
        ASSERT_EQ(pic.height, k.height);
        ASSERT_EQ(pic.rgb.size(), static_cast<size_t>(k.width) * k.height * 3);
        // Row 0 alone would match with any pitch; row 1 and the rows below it show a wrong one,
        // and the last row and column show a picture cut short.
        for (int y : {0, 1, k.height / 2, k.height - 1})
            for (int x : {0, 1, k.width / 3, k.width - 1})
                expect_pixel(pic, board, x, y, 0, static_cast<uint32_t>(k.width));
        EXPECT_TRUE(s.r.machine().monitor().accelerator_shown());
    }
}

// The picture follows the display start and the pitch, and a screen that
// runs over the end of memory continues at its start, as the window does.
TEST(Monitor, StartPitchAndWrap)
{
    for (int mb : {1, 2, 4}) {
        SCOPED_TRACE(mb);
        Shown s(rig::config(PortScheme::B, 4, mb), 1);
        machine::Board& board = s.r.board();
        paint(board);
        const uint32_t pixels = board.vram_size() / 4;
        // The last view puts the end of memory inside the picture. With 1 MB there are 262144
        // pixels, so start is 262144 - 6400 - 3 = 255741, and row 10, column 3 lands on 262144,
        // which wraps to pixel 0. The second view wraps at every size, since its last pixel is
        // 74565 + 479 * 2044 + 639 = 1054280, beyond even the 1048576 pixels of 4 MB.
        struct View {
            int pitch;
            uint32_t start;
        } views[] = {{1024, 7 * 1024 + 100}, {2044, 0x12345}, {640, pixels - 640 * 10 - 3}};
        for (const View& v : views) {
            s.r.set_pitch(v.pitch);
            s.r.set_display_start(v.start);
            const Monitor::Picture pic = s.r.machine().monitor().accelerator_picture();
            ASSERT_EQ(pic.width, 640);
            ASSERT_EQ(pic.height, 480);
            // Rows 9 to 11 and columns 2 to 4 surround the wrap point of the last view, at row 10,
            // column 3.
            for (int y : {0, 9, 10, 11, 479})
                for (int x : {0, 2, 3, 4, 639})
                    expect_pixel(pic, board, x, y, v.start, static_cast<uint32_t>(v.pitch));
        }
    }
}

TEST(Monitor, BlackWithoutThe32BitMode)
{
    Shown s(rig::config(PortScheme::C, 6, 2), 0);
    machine::Board& board = s.r.board();
    paint(board);
    // True if at least one byte of the picture is not zero. The size is checked on each call, so a
    // black picture must still have the dimensions of the mode.
    auto lit = [&] {
        const Monitor::Picture pic = s.r.machine().monitor().accelerator_picture();
        EXPECT_EQ(pic.width, 640);
        EXPECT_EQ(pic.height, 400);
        return std::count(pic.rgb.begin(), pic.rgb.end(), 0) != static_cast<long>(pic.rgb.size());
    };
    // The starting point: without a lit picture here, the checks for black below would prove
    // nothing.
    EXPECT_TRUE(lit());
    // The hidden DAC in another mode.
    for (int n = 0; n < 4; ++n)
        Rig::in(s.r.p().dac_mask);
    // The four reads of the mask port just before this make the write reach the hidden DAC
    // register instead of the pixel mask. The sequence is repeated for the next write.
    Rig::out(s.r.p().dac_mask, 0xE1);
    EXPECT_FALSE(lit());
    EXPECT_FALSE(board.mode_name());
    for (int n = 0; n < 4; ++n)
        Rig::in(s.r.p().dac_mask);
    Rig::out(s.r.p().dac_mask, 0xE5);
    // The picture returns with video memory untouched, so the DAC value alone had blanked it.
    EXPECT_TRUE(lit());
    // 16-bit pixels in the sequencer.
    s.r.sr(0x07, 0x07);
    // The hidden DAC is back at 0xE5 by now, so the sequencer value alone makes the picture black.
    EXPECT_FALSE(lit());
    EXPECT_FALSE(board.mode_name());
}

TEST(Monitor, PatternValidation)
{
    // A valid pattern has at most one integer conversion, with flags and a modest width allowed,
    // and %% stands for a literal percent sign. "%-4i|.png" with 3 pads to four columns and gives
    // "3   |.png", while a second number, a length modifier, a * width or a lone % is refused.
    struct Case {
        const char* pattern;
        bool valid;
        const char* name3; // capture 3
    } cases[] = {
        {"shot-%03d.png", true, "shot-003.png"},
        {"shot.png", true, "shot.png"},
        {"100%%-%d.png", true, "100%-3.png"},
        {"%x%%.png", true, "3%.png"},
        {"%-4i|.png", true, "3   |.png"},
        {"%d-%d.png", false, nullptr},
        {"%s.png", false, nullptr},
        {"%n.png", false, nullptr},
        {"%ld.png", false, nullptr},
        {"%*d.png", false, nullptr},
        {"%999d.png", false, nullptr},
        {"shot%", false, nullptr},
        {"", false, nullptr},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(Monitor::valid_pattern(k.pattern), k.valid) << k.pattern;
        // name3 is null for the refused patterns, so the name is compared only for valid ones.
        if (k.valid) {
            EXPECT_EQ(Monitor::capture_name(k.pattern, 3), k.name3);
        }
    }
}

// Captures when the program waits for a key with the accelerator shown and
// when the output turns back to the 98 side; the PNG holds the picture.
TEST(Monitor, ScreenshotsRoundTrip)
{
    support::TempDir dir;
    machine::MachineConfig c = rig::config(PortScheme::A, 0, 1);
    // Has to be set before Shown is built, because the machine is constructed from this
    // configuration.
    c.screenshot = dir.file("shot-%02d.png");
    Shown s(c, 3);
    paint(s.r.board());
    Monitor& monitor = s.r.machine().monitor();
    s.r.set_display_start(1234);
    // Each expected picture is taken just before the event that captures it, while the same
    // display start is in force. The two starts differ, so swapped or repeated captures would not
    // match.
    const Monitor::Picture first = monitor.accelerator_picture();
    monitor.on_key_wait();
    EXPECT_EQ(monitor.screenshot_count(), 1);
    s.r.set_display_start(99);
    const Monitor::Picture second = monitor.accelerator_picture();
    s.r.select_98();
    EXPECT_EQ(monitor.screenshot_count(), 2);
    monitor.on_key_wait(); // the 98 side is shown: no capture
    s.r.select_98();       // no switch away either
    EXPECT_EQ(monitor.screenshot_count(), 2);
    // Numbering starts at 0, so the two captures are shot-00.png and shot-01.png, and a third
    // would have been shot-02.png.
    EXPECT_FALSE(std::filesystem::exists(dir.file("shot-02.png")));
    const Monitor::Picture* expected[] = {&first, &second};
    for (int n = 0; n < 2; ++n) {
        const support::Image png = support::read_png(Monitor::capture_name(c.screenshot, n));
        ASSERT_EQ(png.width, 800);
        ASSERT_EQ(png.height, 600);
        EXPECT_EQ(png.rgb, expected[n]->rgb) << n;
    }
}

TEST(Monitor, ScreenshotWithoutNumberOverwrites)
{
    support::TempDir dir;
    machine::MachineConfig c = rig::config(PortScheme::B, 0, 4);
    c.screenshot = dir.file("screen.png");
    Shown s(c, 0);
    Monitor& monitor = s.r.machine().monitor();
    // Captured before painting, so that the file's contents must change with the second capture.
    monitor.on_key_wait();
    paint(s.r.board());
    monitor.on_key_wait();
    // The count goes up for each capture, even when both go to the same file.
    EXPECT_EQ(monitor.screenshot_count(), 2);
    const support::Image png = support::read_png(c.screenshot);
    EXPECT_EQ(png.rgb, monitor.accelerator_picture().rgb);
}

TEST(Monitor, VramDump)
{
    support::TempDir dir;
    Shown s(rig::config(PortScheme::C, 0, 1), 0);
    paint(s.r.board());
    // A pitch unlike the mode's 640 pixels shows that the dump takes its width from the pitch, not
    // from the visible screen.
    s.r.set_pitch(1300);
    s.r.machine().monitor().write_vram_dump(dir.file("dump.png"));
    const support::Image png = support::read_png(dir.file("dump.png"));
    ASSERT_EQ(png.width, 1300);
    // Only whole rows are dumped: 1048576 / 5200 gives 201, and the 844 pixels left over do not
    // appear.
    ASSERT_EQ(png.height, (1 << 20) / (4 * 1300));
    for (int y : {0, 5, png.height - 1})
        for (int x : {0, 77, 1299}) {
            // No wrap is needed here, as the last sample is 200 * 1300 + 1299 = 261299, below the
            // 262144 pixels of 1 MB.
            const uint32_t p = static_cast<uint32_t>(y) * 1300 + x;
            const uint8_t* rgb = png.at(x, y);
            EXPECT_EQ(rgb[0], static_cast<uint8_t>(p >> 16));
            EXPECT_EQ(rgb[1], static_cast<uint8_t>(p >> 8));
            EXPECT_EQ(rgb[2], static_cast<uint8_t>(p));
        }
}
