// Block mode on the emulated board: MCUs drawn straight from the decoded
// blocks. Each run draws a whole picture of random samples the way the scan
// driver does and compares all of video memory with a model that takes, for
// every pixel, the samples under it (sample row r x V / Vmax, column
// c x H / Hmax, rounded down) through the JFIF colour equations.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/program_state.h"
#include "display/display_state.h"
#include "output/output_blocks.h"
#include "tests/output/board_fixture.h"

using namespace output_test;

namespace {

constexpr int SCREEN_HEIGHT = 400;

int64_t floor_div(int64_t a, int64_t b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

uint8_t clamp_channel(int64_t t)
{
    if (t < 0)
        return 0;
    return static_cast<uint8_t>(std::min<int64_t>(t / 4, 255));
}

// The colour pixel: quarter units, rounding half, clamped; the level
// shift is a 16-bit addition, so samples far above the range wrap.
void colour(int y, int cb, int cr, uint8_t rgb[3])
{
    const int64_t l = floor_div(static_cast<int16_t>(y + 2048), 4) + 2;
    rgb[0] = clamp_channel(l + floor_div(int64_t{cr} * 22970, 65536));
    rgb[1] = clamp_channel(l - floor_div(int64_t{cb} * 5638, 65536) - floor_div(int64_t{cr} * 11700, 65536));
    rgb[2] = clamp_channel(l + floor_div(int64_t{cb} * 29032, 65536));
}

struct Sampling {
    uint16_t h[3];
    uint16_t v[3];
};

using DrawRoutine = void (*)(int16_t, int16_t);

struct BlockCase {
    const char* name;
    Sampling sampling;
    DrawRoutine draw;
    int16_t width;
    int16_t height;
    int16_t pitch;
    int16_t x_origin;
    int16_t left_offset;
    int16_t row_offset;
};

void draw_model_mcu(VideoModel& model, const BlockCase& bc, int a, int b)
{
    const FrameHeader& f = g_state.frame;
    const DisplayGeometry& g = g_display.geometry;
    const int hmax = f.max_h;
    const int vmax = f.max_v;
    const int rows = std::min(8 * vmax, bc.height - b);
    const int columns = std::min(8 * hmax, bc.width - a);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const int x = a + c - bc.left_offset + g.x_origin;
            if (x < 0 || x >= g.virtual_width)
                continue;
            int s[3];
            for (int k = 0; k < 3; ++k) {
                const int rho = r * bc.sampling.v[k] / vmax;
                const int col = c * bc.sampling.h[k] / hmax;
                s[k] = g_state.mcu.blocks[k][4 * (col / 8) + rho / 8][8 * (rho % 8) + col % 8];
            }
            uint8_t rgb[3];
            colour(s[0], s[1], s[2], rgb);
            model.pixel(x, b + r + bc.row_offset, rgb);
        }
    }
}

void set_sampling(const Sampling& smp)
{
    FrameHeader& f = g_state.frame;
    f.max_h = std::max({smp.h[0], smp.h[1], smp.h[2]});
    f.max_v = std::max({smp.v[0], smp.v[1], smp.v[2]});
    for (int k = 0; k < 3; ++k) {
        f.components[k].h = smp.h[k];
        f.components[k].v = smp.v[k];
    }
}

class BlockMode : public testing::TestWithParam<BlockCase> {};

TEST_P(BlockMode, DrawsEveryPictureColumnOfTheWindowAndNothingElse)
{
    const BlockCase bc = GetParam();
    on_board([&] {
        const uint16_t max_h = std::max({bc.sampling.h[0], bc.sampling.h[1], bc.sampling.h[2]});
        const uint16_t max_v = std::max({bc.sampling.v[0], bc.sampling.v[1], bc.sampling.v[2]});
        LineStore store;
        apply({bc.width, bc.height, max_h, max_v, bc.pitch, bc.x_origin, bc.left_offset, bc.row_offset},
              store);
        set_sampling(bc.sampling);
        fill_sentinel();
        VideoModel model(1, bc.pitch);
        const DisplayGeometry& g = g_display.geometry;
        const int mcu_width = 8 * max_h;
        const int mcu_height = 8 * max_v;
        std::mt19937 random(1234);
        uint32_t want_start = 0;
        for (int b = 0; b < bc.height; b += mcu_height) {
            begin_block_row(static_cast<int16_t>(b));
            const int n = std::min(mcu_height, bc.height - b);
            const int y0 = b + bc.row_offset;
            if (y0 + n > g.vram_lines && g.shown_width < g.virtual_width)
                for (int i = 0; i < n; ++i)
                    model.zero_row(y0 + i);
            if (y0 + n > SCREEN_HEIGHT)
                want_start = static_cast<uint32_t>(y0 + n - SCREEN_HEIGHT) * bc.pitch;
            for (int a = 0; a < bc.width; a += mcu_width) {
                fill_mcu(random);
                // The scan driver's column window.
                if (a >= bc.left_offset && a + mcu_width <= bc.left_offset + bc.pitch) {
                    bc.draw(static_cast<int16_t>(a), static_cast<int16_t>(b));
                    draw_model_mcu(model, bc, a, b);
                }
            }
        }
        EXPECT_EQ(compare(model), "");
        EXPECT_EQ(display_start(), want_start);
    });
}

constexpr Sampling S11 = {{1, 1, 1}, {1, 1, 1}};
constexpr Sampling S21 = {{2, 1, 1}, {1, 1, 1}};
constexpr Sampling S22 = {{2, 1, 1}, {2, 1, 1}};
constexpr Sampling S12 = {{1, 1, 1}, {2, 1, 1}};

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockMode,
    testing::Values(
        // W and H not whole MCUs: the last MCU draws W - a columns, H - b rows.
        BlockCase{"Blocks11Partial", S11, draw_blocks_11, 100, 20, 640, 270, 0, 0},
        // 8-pixel MCUs with left offset 4: the MCU at 8 lands at x0 + 4.
        BlockCase{"Blocks11LeftOffset", S11, draw_blocks_11, 100, 20, 640, 270, 4, 0},
        // a + 16 = W: the split path, 8 + 8 pixels.
        BlockCase{"Blocks21SplitFull", S21, draw_blocks_21, 48, 16, 640, 296, 0, 0},
        // W - a = 13: left 8, right 5 with the chroma running on.
        BlockCase{"Blocks21SplitOdd", S21, draw_blocks_21, 45, 16, 640, 297, 0, 0},
        BlockCase{"Blocks21LeftOnly", S21, draw_blocks_21, 40, 16, 640, 300, 0, 0},
        // W - a = 5 and H - b = 11.
        BlockCase{"Blocks22Short", S22, draw_blocks_22, 37, 27, 640, 301, 0, 0},
        BlockCase{"Blocks22Wide", S22, draw_blocks_22, 1300, 32, 640, 0, 64, 0},
        // Taller than L = 409 and S = 400: clears and scrolling per MCU row.
        BlockCase{"Blocks22TallRing", S22, draw_blocks_22, 200, 430, 640, 220, 0, 0},
        BlockCase{"Blocks21LaterPicture", S21, draw_blocks_21, 64, 16, 640, 288, 0, 37},
        // A negative offset pushes a narrow picture past the row's end: the
        // columns beyond the pitch are not drawn.
        BlockCase{"Blocks21PastTheRowEnd", S21, draw_blocks_21, 100, 16, 640, 270, -323, 0},
        BlockCase{"Blocks11PastTheRowEnd", S11, draw_blocks_11, 100, 16, 640, 270, -323, 0},
        // The general routine: Y 1 x 2 (chroma row r / 2, one column each),
        // the three fast layouts, and ratios that are not whole numbers.
        BlockCase{"GeneralY12", S12, draw_blocks, 60, 30, 640, 290, 0, 0},
        BlockCase{"GeneralAs11", S11, draw_blocks, 100, 20, 640, 270, 0, 0},
        BlockCase{"GeneralAs21", S21, draw_blocks, 45, 16, 640, 297, 0, 0},
        BlockCase{"GeneralAs22", S22, draw_blocks, 37, 27, 640, 301, 0, 0},
        BlockCase{"GeneralY31C21", {{3, 2, 2}, {1, 1, 1}}, draw_blocks, 70, 8, 648, 285, 0, 0},
        BlockCase{"GeneralY41C31", {{4, 3, 1}, {1, 1, 1}}, draw_blocks, 70, 8, 640, 285, 0, 0},
        BlockCase{"GeneralY22C12", {{2, 1, 1}, {2, 2, 1}}, draw_blocks, 50, 40, 640, 295, 0, 0},
        BlockCase{"GeneralY44C23", {{4, 2, 3}, {4, 3, 2}}, draw_blocks, 70, 70, 640, 285, 3, 0},
        BlockCase{"GeneralPastTheRowEnd", {{3, 2, 2}, {1, 1, 1}}, draw_blocks, 100, 8, 648, 274, -329, 0}),
    [](const testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

// The colour equations at the values worked out by hand.
TEST(BlockMode, ColourOfKnownSamples)
{
    struct Known {
        int16_t y, cb, cr;
        uint8_t r, g, b;
    };
    const Known known[] = {
        {-2048, 0, 0, 0, 0, 0},     {2032, 0, 0, 255, 255, 255}, {0, 0, 800, 198, 93, 128},
        {0, -800, 0, 128, 145, 39}, {0, 0, 1600, 255, 57, 128},  {-24, 0, 0, 127, 127, 127},
        {-9, 0, 0, 127, 127, 127},
    };
    on_board([&] {
        LineStore store;
        apply({8, 8, 1, 1, 640, 0, 0, 0}, store);
        set_sampling(S11);
        for (const Known& k : known) {
            for (int i = 0; i < 64; ++i) {
                g_state.mcu.blocks[0][0][i] = k.y;
                g_state.mcu.blocks[1][0][i] = k.cb;
                g_state.mcu.blocks[2][0][i] = k.cr;
            }
            fill_sentinel();
            draw_blocks_11(0, 0);
            const std::vector<uint8_t> vram = read_video_memory();
            for (int p = 0; p < 8; p += 7) {
                const size_t at = static_cast<size_t>(4 * (p * 640 + p));
                EXPECT_EQ(vram[at + 2], k.r) << k.y << " " << k.cb << " " << k.cr;
                EXPECT_EQ(vram[at + 1], k.g) << k.y << " " << k.cb << " " << k.cr;
                EXPECT_EQ(vram[at + 0], k.b) << k.y << " " << k.cb << " " << k.cr;
                EXPECT_EQ(vram[at + 3], sentinel(static_cast<uint32_t>(at + 3))) << "fourth byte written";
            }
        }
    });
}

// Left offset 4 with 8-pixel MCUs: screen columns x0 to x0 + 3 keep what
// they held, the MCU at picture column 8 starts at x0 + 4.
TEST(BlockMode, LeftOffsetFourKeepsTheFirstColumns)
{
    on_board([] {
        LineStore store;
        apply({16, 8, 1, 1, 640, 312, 4, 0}, store);
        set_sampling(S11);
        for (int i = 0; i < 64; ++i) {
            g_state.mcu.blocks[0][0][i] = 2032;
            g_state.mcu.blocks[1][0][i] = 0;
            g_state.mcu.blocks[2][0][i] = 0;
        }
        fill_sentinel();
        begin_block_row(0);
        draw_blocks_11(8, 0);
        const std::vector<uint8_t> vram = read_video_memory();
        for (int x = 312; x < 316; ++x)
            EXPECT_EQ(vram[4 * x], sentinel(4 * x)) << x;
        for (int x = 316; x < 324; ++x)
            EXPECT_EQ(vram[4 * x], 255) << x;
        EXPECT_EQ(vram[4 * 324], sentinel(4 * 324));
    });
}

} // namespace
