// Rows that reuse video memory: the row L lines above is parked in the EMS
// line store before anything of the new row is written, so every parked
// row comes back from the store as it was drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/program_state.h"
#include "display/display_state.h"
#include "display/ems_store.h"
#include "display/hardware.h"
#include "display/window.h"
#include "output/output_blocks.h"
#include "output/output_full.h"
#include "tests/output/board_fixture.h"

using namespace output_test;

namespace {

uint8_t picture(int row, int col, int c)
{
    return static_cast<uint8_t>(row * 3 + col * 5 + c * 101);
}

// Swaps each parked slot k back into video line k + L and compares it with
// what drawing put on line k: the picture row (full size), or, in block
// mode, the bytes that `drawn` recorded.
void expect_parked_rows(int height, const std::function<void(int row, int col, uint8_t rgb[3])>& want)
{
    const DisplayGeometry& g = g_display.geometry;
    const int parked = height - g.vram_lines;
    ASSERT_GT(parked, 0);
    int wrong = 0;
    for (int k = 0; k < parked; ++k) {
        const int16_t line = static_cast<int16_t>(k + g.vram_lines);
        ems_fetch_lines(static_cast<int16_t>(k), line, line);
        const uint16_t off = map_window(g.x_origin, line);
        for (int col = 0; col < g.shown_width && wrong < 5; ++col) {
            uint8_t rgb[3];
            want(k, col, rgb);
            const uint16_t at = static_cast<uint16_t>(off + 4 * col);
            if (window_read8(at) != rgb[2] || window_read8(static_cast<uint16_t>(at + 1)) != rgb[1] ||
                window_read8(static_cast<uint16_t>(at + 2)) != rgb[0]) {
                ADD_FAILURE() << "parked row " << k << " column " << col;
                ++wrong;
            }
        }
    }
}

TEST(EmsOrder, FullSizeRowsAreParkedBeforeTheyAreOverwritten)
{
    on_board(
        [] {
            LineStore store;
            // L = 409 lines; 21 rows are parked.
            apply({300, 430, 1, 1, 640, 170, 0, 0}, store);
            g_display.geometry.shown_height = 430;
            ASSERT_EQ(ems_setup(), 0);
            for (int first = 0; first < 430; first += 8) {
                for (int i = 0; i < 8; ++i)
                    for (int col = 0; col < line_pixels(); ++col)
                        for (int c = 0; c < 3; ++c)
                            store.rows[i][3 * col + c] = picture(first + i, col, c);
                output_rows_full(static_cast<int16_t>(first));
            }
            expect_parked_rows(430, [](int row, int col, uint8_t rgb[3]) {
                for (int c = 0; c < 3; ++c)
                    rgb[c] = picture(row, col, c);
            });
            ems_release();
        },
        1, true);
}

TEST(EmsOrder, BlockRowsAreParkedBeforeTheyAreCleared)
{
    on_board(
        [] {
            LineStore store;
            apply({200, 432, 2, 2, 640, 220, 0, 0}, store);
            g_display.geometry.shown_height = 432;
            ASSERT_EQ(ems_setup(), 0);
            // Grey MCUs whose luma tells the row: sample 16 x (value - 128).
            auto value = [](int row, int col) { return (row + col) % 200 + 20; };
            for (int b = 0; b < 432; b += 16) {
                begin_block_row(static_cast<int16_t>(b));
                for (int a = 0; a < 200; a += 16) {
                    for (int r = 0; r < 16; ++r)
                        for (int c = 0; c < 16; ++c)
                            g_state.mcu.blocks[0][4 * (c / 8) + r / 8][8 * (r % 8) + c % 8] =
                                static_cast<int16_t>(16 * (value(b + r, a + c) - 128));
                    for (int k = 1; k < 3; ++k)
                        std::fill(&g_state.mcu.blocks[k][0][0], &g_state.mcu.blocks[k][0][0] + 64,
                                  int16_t{0});
                    draw_blocks_22(static_cast<int16_t>(a), static_cast<int16_t>(b));
                }
            }
            expect_parked_rows(432, [&](int row, int col, uint8_t rgb[3]) {
                rgb[0] = rgb[1] = rgb[2] = static_cast<uint8_t>(value(row, col));
            });
            ems_release();
        },
        1, true);
}

} // namespace
