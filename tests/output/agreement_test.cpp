// Block mode and the full-size row mode draw the same picture: the same
// MCUs, converted into the line buffers and output row by row, or drawn
// straight into video memory, leave the same bytes in video memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/program_state.h"
#include "decoder/colour.h"
#include "output/output_blocks.h"
#include "output/output_full.h"
#include "tests/decoder/kernel_choice.h"
#include "tests/output/board_fixture.h"

using namespace output_test;
using kernel_test::Isa;
using kernel_test::KernelChoice;

namespace {

// One sampling layout with the two routines that must agree on it: convert fills the line buffers
// for output_rows_full, draw writes video memory after begin_block_row.
struct Agreement {
    const char* name;
    uint16_t h[3];
    uint16_t v[3];
    void (*convert)(int16_t);
    void (*draw)(int16_t, int16_t);
    Isa isa = Isa::chosen; // the kernels in place
};

// GoogleTest finds this overload by argument type and prints the case name in place of the
// struct's raw bytes.
void PrintTo(const Agreement& t, std::ostream* out)
{
    *out << t.name;
}

class BlocksAgreeWithRows : public testing::TestWithParam<Agreement> {};

TEST_P(BlocksAgreeWithRows, SameBytesInVideoMemory)
{
    const Agreement t = GetParam();
    const KernelChoice choice(t.isa);
    if (!choice.available())
        GTEST_SKIP() << "the processor has no AVX2";
    on_board([&] {
        const uint16_t max_h = std::max({t.h[0], t.h[1], t.h[2]});
        const uint16_t max_v = std::max({t.v[0], t.v[1], t.v[2]});
        // Neither a whole number of MCUs wide nor high.
        const int16_t width = static_cast<int16_t>(8 * max_h * 5 + 3);
        // With max_v 2 this is 53 lines: three full MCU rows of 16 and a fourth cut to 5.
        const int16_t height = static_cast<int16_t>(8 * max_v * 3 + 5);
        // 640 rounded up to whole MCUs: max_h 3 gives 24-pixel MCUs and a pitch of 648, while 1, 2
        // and 4 keep 640.
        const int16_t pitch = static_cast<int16_t>((640 + 8 * max_h - 1) / (8 * max_h) * (8 * max_h));
        LineStore store;
        apply({width, height, max_h, max_v, pitch, static_cast<int16_t>((640 - width) / 2), 0, 0}, store);
        // apply receives only the largest factors, so each component's own are set here before the
        // first MCU.
        for (int k = 0; k < 3; ++k) {
            g_state.frame.components[k].h = t.h[k];
            g_state.frame.components[k].v = t.v[k];
        }
        std::vector<uint8_t> drawn[2];
        for (int pass = 0; pass < 2; ++pass) {
            const bool blocks = pass == 0;
            // Both passes start from the same bytes, so a stray write in one of them can show up
            // as a difference.
            fill_sentinel();
            // Reseeding per pass repeats the same samples, provided both passes call fill_mcu once
            // per MCU in the same order.
            std::mt19937 random(99);
            for (int b = 0; b < height; b += 8 * max_v) {
                if (blocks)
                    begin_block_row(static_cast<int16_t>(b));
                for (int a = 0; a < width; a += 8 * max_h) {
                    fill_mcu(random);
                    if (blocks)
                        t.draw(static_cast<int16_t>(a), static_cast<int16_t>(b));
                    else
                        t.convert(static_cast<int16_t>(a));
                }
                // Output waits until the whole MCU row is converted, whereas block mode needs its
                // call before the row's first MCU.
                if (!blocks)
                    output_rows_full(static_cast<int16_t>(b));
            }
            drawn[pass] = read_video_memory();
        }
        size_t differing = 0;
        size_t first = 0;
        // The increment runs only for unequal bytes, so first keeps the lowest differing index.
        for (size_t i = 0; i < drawn[0].size(); ++i)
            if (drawn[0][i] != drawn[1][i] && differing++ == 0)
                first = i;
        // Four bytes make a pixel: at pitch 640, index 2570 is pixel 642, reported as (2,1) byte
        // 2.
        EXPECT_EQ(differing, 0u) << "first at pixel (" << first / 4 % pitch << "," << first / 4 / pitch
                                 << ") byte " << first % 4;
    });
}

// Y22Generic repeats the 2 x 2 layout through the general routines; the last three cases add
// chroma ratios that are not whole numbers, such as 3 to 2.
INSTANTIATE_TEST_SUITE_P(
    Samplings, BlocksAgreeWithRows,
    testing::Values(
        Agreement{"Y11Avx2", {1, 1, 1}, {1, 1, 1}, convert_mcu_11, draw_blocks_11, Isa::avx2},
        Agreement{"Y11Baseline", {1, 1, 1}, {1, 1, 1}, convert_mcu_11, draw_blocks_11, Isa::baseline},
        Agreement{"Y21Avx2", {2, 1, 1}, {1, 1, 1}, convert_mcu_21, draw_blocks_21, Isa::avx2},
        Agreement{"Y21Baseline", {2, 1, 1}, {1, 1, 1}, convert_mcu_21, draw_blocks_21, Isa::baseline},
        Agreement{"Y22Avx2", {2, 1, 1}, {2, 1, 1}, convert_mcu_22, draw_blocks_22, Isa::avx2},
        Agreement{"Y22Baseline", {2, 1, 1}, {2, 1, 1}, convert_mcu_22, draw_blocks_22, Isa::baseline},
        Agreement{"Y12", {1, 1, 1}, {2, 1, 1}, convert_mcu, draw_blocks},
        Agreement{"Y22Generic", {2, 1, 1}, {2, 1, 1}, convert_mcu, draw_blocks},
        Agreement{"Y31C21", {3, 2, 2}, {1, 1, 1}, convert_mcu, draw_blocks},
        Agreement{"Y41C31", {4, 3, 1}, {2, 1, 2}, convert_mcu, draw_blocks},
        Agreement{"Y44C23", {4, 2, 3}, {4, 3, 2}, convert_mcu, draw_blocks}),
    [](const testing::TestParamInfo<Agreement>& info) { return std::string(info.param.name); });

} // namespace
