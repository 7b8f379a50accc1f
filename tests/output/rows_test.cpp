// The row modes (full, half, fit, eighth size) on the emulated board: each
// run fills video memory with a sentinel pattern, outputs a whole picture
// MCU row by MCU row, and compares every byte of video memory with a model
// written from the rules of the mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/program_state.h"
#include "display/display_state.h"
#include "output/output_eighth.h"
#include "output/output_fit.h"
#include "output/output_full.h"
#include "output/output_half.h"
#include "tests/output/board_fixture.h"

using namespace output_test;

namespace {

constexpr int SCREEN_HEIGHT = 400;

// Picture content: a different value for each row, column and channel.
uint8_t picture(int row, int col, int c)
{
    uint32_t h = static_cast<uint32_t>(row * 7919 + col * 104729 + c * 31 + 17) * 2246822519u;
    h ^= h >> 13;
    return static_cast<uint8_t>(h >> 8);
}

int line_pixel_count()
{
    return g_state.lines.row_bytes / 3;
}

// Row i of the line buffers holds picture row `first_row` + i, MCU-aligned.
void fill_rows(LineStore& store, int first_row, uint8_t (*content)(int, int, int) = picture)
{
    for (size_t i = 0; i < store.rows.size(); ++i)
        for (int col = 0; col < line_pixel_count(); ++col)
            for (int c = 0; c < 3; ++c)
                store.rows[i][3 * col + c] = content(first_row + static_cast<int>(i), col, c);
}

// The placing of one output row: the zeroing of a reused row that the
// written pixels do not fill, then the pixels (x offset from x0, RGB).
struct ModelPixel {
    int k;
    uint8_t rgb[3];
};

void place(VideoModel& model, int y, const std::vector<ModelPixel>& pixels)
{
    const DisplayGeometry& g = g_display.geometry;
    if (y >= g.vram_lines && static_cast<int>(pixels.size()) < g.virtual_width)
        model.zero_row(y);
    for (const ModelPixel& p : pixels)
        model.pixel(g.x_origin + p.k, y, p.rgb);
}

void expect_scrolled_to(int last_row)
{
    const DisplayGeometry& g = g_display.geometry;
    const uint32_t want = last_row >= SCREEN_HEIGHT ? (last_row - SCREEN_HEIGHT + 1) * g.virtual_width : 0;
    EXPECT_EQ(display_start(), want) << "last row " << last_row;
}

// ---------------------------------------------------------------- full size

struct FullCase {
    const char* name;
    Layout layout;
};

class FullSize : public testing::TestWithParam<FullCase> {};

TEST_P(FullSize, WritesThePictureColumnsThatExistAndNothingElse)
{
    const Layout l = GetParam().layout;
    on_board([&] {
        LineStore store;
        apply(l, store);
        fill_sentinel();
        VideoModel model(1, l.pitch);
        const int count = std::min(l.width, l.pitch);
        int last_y = -1;
        for (int first = 0; first < l.height; first += 8 * l.max_v) {
            fill_rows(store, first);
            output_rows_full(static_cast<int16_t>(first));
            const int n = std::min(8 * l.max_v, l.height - first);
            for (int i = 0; i < n; ++i) {
                std::vector<ModelPixel> pixels;
                for (int k = 0; k < count; ++k) {
                    const int col = l.left_offset + k;
                    if (col >= 0 && col < line_pixel_count())
                        pixels.push_back({k,
                                          {picture(first + i, col, 0), picture(first + i, col, 1),
                                           picture(first + i, col, 2)}});
                }
                last_y = first + l.row_offset + i;
                place(model, last_y, pixels);
            }
        }
        EXPECT_EQ(compare(model), "");
        expect_scrolled_to(last_y);
    });
}

// Layout: width, height, max_h, max_v, pitch, x_origin, left_offset, row_offset.
INSTANTIATE_TEST_SUITE_P(Cases, FullSize,
                         testing::Values(
                             // 512 wide on 640: x0 = 64, rows at x = 64 to 575; H not a multiple of 8.
                             FullCase{"Centred", {512, 20, 1, 1, 640, 64, 0, 0}},
                             // Picture wider than P: P pixels from column o on; the last MCU's padding
                             // columns (700 to 703) are converted data and are shown.
                             FullCase{"WideFromOffset", {700, 9, 1, 1, 640, 0, 64, 0}},
                             FullCase{"OffsetPastTheRow", {700, 9, 1, 1, 640, 0, 100, 0}},
                             FullCase{"NegativeOffset", {700, 9, 1, 1, 640, 0, -5, 0}},
                             FullCase{"OffsetFarRight", {700, 9, 1, 1, 640, 0, 32767, 0}},
                             FullCase{"OffsetFarLeft", {300, 9, 1, 1, 640, 170, -32768, 0}},
                             // Taller than L = 409 and S = 400: reused rows are zeroed (W < P),
                             // the display follows the drawing.
                             FullCase{"TallNarrowRing", {300, 430, 2, 2, 640, 170, 0, 0}},
                             FullCase{"TallFullWidthRing", {640, 420, 1, 1, 640, 0, 0, 0}},
                             // Second picture of a file: rows start at T.
                             FullCase{"LaterPicture", {200, 20, 1, 1, 640, 220, 0, 37}}),
                         [](const testing::TestParamInfo<FullCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------- half size

class HalfSize : public testing::TestWithParam<FullCase> {};

TEST_P(HalfSize, AveragesSquaresFromTheLeftOffset)
{
    const Layout l = GetParam().layout;
    on_board([&] {
        LineStore store;
        apply(l, store);
        fill_sentinel();
        VideoModel model(1, l.pitch);
        const int count = std::min(l.width / 2, static_cast<int>(l.pitch));
        int last_y = -1;
        for (int first = 0; first < l.height; first += 8 * l.max_v) {
            fill_rows(store, first);
            output_rows_half(static_cast<int16_t>(first));
            const int n = std::min(8 * l.max_v, l.height - first);
            for (int i = 0; i < n; i += 2) {
                std::vector<ModelPixel> pixels;
                for (int k = 0; k < count; ++k) {
                    const int col = l.left_offset + 2 * k;
                    if (col < 0 || col + 1 >= line_pixel_count())
                        continue;
                    ModelPixel p{k, {}};
                    for (int c = 0; c < 3; ++c)
                        p.rgb[c] = static_cast<uint8_t>(
                            (picture(first + i, col, c) + picture(first + i, col + 1, c) +
                             picture(first + i + 1, col, c) + picture(first + i + 1, col + 1, c) + 2) /
                            4);
                    pixels.push_back(p);
                }
                last_y = (first + l.row_offset + i) / 2;
                place(model, last_y, pixels);
            }
        }
        EXPECT_EQ(compare(model), "");
        expect_scrolled_to(last_y);
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, HalfSize,
                         testing::Values(
                             // W and H odd: the last column is dropped, the last pair takes the
                             // decoded row below the picture.
                             FullCase{"OddSize", {101, 9, 1, 1, 640, 295, 0, 0}},
                             // After a picture of odd height: consecutive pairs on consecutive rows.
                             FullCase{"OddRowOffset", {64, 24, 2, 2, 640, 304, 0, 9}},
                             FullCase{"WideFromOffset", {1300, 16, 1, 1, 640, 0, 5, 0}},
                             FullCase{"OffsetPastTheRow", {1300, 16, 1, 1, 640, 0, 40, 0}},
                             FullCase{"NegativeOffset", {1300, 16, 1, 1, 640, 0, -3, 0}},
                             // 860 output rows: beyond L = 409 the reused rows are zeroed.
                             FullCase{"TallRing", {600, 1720, 2, 2, 640, 170, 0, 0}}),
                         [](const testing::TestParamInfo<FullCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(HalfSize, RoundsHalvesUp)
{
    on_board([] {
        LineStore store;
        apply({8, 2, 1, 1, 640, 316, 0, 0}, store);
        // Squares: red 255 255 255 254, green 0 0 0 1, blue 0 0 1 1.
        const uint8_t upper[6] = {255, 0, 0, 255, 0, 0};
        const uint8_t lower[6] = {255, 0, 1, 254, 1, 1};
        std::copy(upper, upper + 6, store.rows[0].begin());
        std::copy(lower, lower + 6, store.rows[1].begin());
        fill_sentinel();
        output_rows_half(0);
        VideoModel model(1, 640);
        const uint8_t* got = nullptr;
        const std::vector<uint8_t> vram = read_video_memory();
        got = &vram[model.address(316, 0)];
        EXPECT_EQ(got[2], 255); // red
        EXPECT_EQ(got[1], 0);   // green
        EXPECT_EQ(got[0], 1);   // blue
        EXPECT_EQ(got[3], sentinel(model.address(316, 0) + 3)) << "fourth byte written";
    });
}

// ------------------------------------------------------- fit to width/screen

// Share of source pixel j (of width s) in output pixel k (of width 128).
int overlap(int j, int k, int s)
{
    const int lo = std::max(j * s, 128 * k);
    const int hi = std::min((j + 1) * s, 128 * (k + 1));
    return std::max(hi - lo, 0);
}

struct FitPicture {
    int width;
    int height;
    uint8_t (*content)(int, int, int);
};

// Area averaging written as interval overlaps: output pixel k of a source
// row is the overlap-weighted sum of the row's pixels, divided by 128 and
// rounded down; an output row likewise from the reduced source rows.
// Rows of all pictures of the file follow one another.
void run_fit(const std::vector<FitPicture>& pictures, int16_t s, int16_t shown, int16_t x0, bool finish,
             uint16_t max_v = 1)
{
    on_board([&] {
        VideoModel model(1, 640);
        std::vector<std::vector<int>> reduced; // per source row of the file
        int file_row = 0;
        bool first_picture = true;
        for (const FitPicture& pic : pictures) {
            LineStore store;
            apply({static_cast<int16_t>(pic.width), static_cast<int16_t>(pic.height), 1, max_v, 640, x0, 0, 0,
                   shown, s},
                  store);
            if (first_picture)
                fill_sentinel();
            first_picture = false;
            for (int first = 0; first < pic.height; first += 8 * max_v) {
                fill_rows(store, first, pic.content);
                output_rows_fit(static_cast<int16_t>(first));
                for (int i = 0; i < std::min<int>(8 * max_v, pic.height - first); ++i) {
                    std::vector<int> h(3 * shown);
                    for (int k = 0; k < shown; ++k)
                        for (int c = 0; c < 3; ++c) {
                            int sum = 0;
                            for (int j = 128 * k / s; j < pic.width && j * s < 128 * (k + 1); ++j)
                                sum += pic.content(first + i, j, c) * overlap(j, k, s);
                            h[3 * k + c] = sum >> 7;
                        }
                    reduced.push_back(h);
                    ++file_row;
                }
            }
        }
        if (finish)
            finish_fit();

        const int total = file_row;
        const int complete = total * s / 128;
        const int rows = finish && total * s % 128 ? complete + 1 : complete;
        for (int r = 0; r < rows; ++r) {
            std::vector<ModelPixel> pixels;
            for (int k = 0; k < shown; ++k) {
                ModelPixel p{k, {}};
                for (int c = 0; c < 3; ++c) {
                    int sum = 0;
                    for (int j = 128 * r / s; j < total && j * s < 128 * (r + 1); ++j)
                        sum += reduced[j][3 * k + c] * overlap(j, r, s);
                    p.rgb[c] = static_cast<uint8_t>(sum >> 7);
                }
                pixels.push_back(p);
            }
            place(model, r, pixels);
        }
        EXPECT_EQ(compare(model), "");
        EXPECT_EQ(g_state.fit.next_row, complete);
        if (rows > 0)
            expect_scrolled_to(rows - 1);
    });
}

uint8_t flat200(int, int, int)
{
    return 200;
}

TEST(FitSize, ThousandWideOnSixForty)
{
    // s = 640 x 128 / 1000 = 81, output width 633, x0 = 3; 16 rows give
    // 10.125 output rows.
    run_fit({{1000, 16, picture}}, 81, 633, 3, true);
}

TEST(FitSize, PartlyCoveredLastColumnAndRowAreDarker)
{
    on_board([] {
        LineStore store;
        apply({1000, 16, 1, 1, 640, 3, 0, 0, 633, 81}, store);
        fill_sentinel();
        for (int first = 0; first < 16; first += 8) {
            fill_rows(store, first, flat200);
            output_rows_fit(static_cast<int16_t>(first));
        }
        finish_fit();
        const std::vector<uint8_t> vram = read_video_memory();
        VideoModel at(1, 640);
        auto red = [&](int k, int y) { return vram[at.address(3 + k, y) + 2]; };
        EXPECT_EQ(red(0, 0), 200);
        EXPECT_EQ(red(631, 9), 200);
        EXPECT_EQ(red(632, 0), 200 * 104 / 128); // covers 0.8125
        EXPECT_EQ(red(0, 10), 200 * 16 / 128);   // 1296 - 1280 = 16 of 128
        EXPECT_EQ(red(632, 10), (200 * 104 / 128) * 16 / 128);
        EXPECT_EQ(vram[at.address(3 + 633, 0)], sentinel(at.address(3 + 633, 0)));
        EXPECT_EQ(vram[at.address(3, 11)], sentinel(at.address(3, 11)));
    });
}

TEST(FitSize, WholeCoverageLeavesNothingPending)
{
    // s x W and s x H multiples of 128: finish_fit writes nothing.
    run_fit({{256, 8, picture}}, 64, 128, 256, true);
}

TEST(FitSize, OneRowPicture)
{
    run_fit({{1000, 1, picture}}, 81, 633, 3, true);
}

TEST(FitSize, PicturesOfOneFileFollowEachOther)
{
    // The narrower second picture reaches 570 of the 633 columns; the rest
    // of its reduced rows is 0. The last pending row is never written.
    run_fit({{1000, 12, picture}, {900, 10, flat200}}, 81, 633, 3, false);
}

TEST(FitSize, TallerThanVideoMemory)
{
    // 443 output rows with L = 409.
    run_fit({{1000, 700, picture}}, 81, 633, 3, true, 2);
}

// ------------------------------------------------------------- eighth size

class EighthSize : public testing::TestWithParam<FullCase> {};

TEST_P(EighthSize, OnePixelPerBlockFromTheLeftOffset)
{
    const Layout l = GetParam().layout;
    on_board([&] {
        LineStore store;
        apply(l, store);
        fill_sentinel();
        VideoModel model(1, l.pitch);
        const int reduced_columns = line_pixel_count() / 8;
        const int count = std::min({(l.width + 7) / 8, 640, l.pitch - l.x_origin});
        const int from = l.left_offset / 8;
        int last_y = -1;
        for (int first = 0; first < l.height; first += 8 * l.max_v) {
            fill_rows(store, first / 8);
            output_rows_eighth(static_cast<int16_t>(first));
            const int n = std::min<int>(l.max_v, (l.height - first + 7) / 8);
            for (int i = 0; i < n; ++i) {
                std::vector<ModelPixel> pixels;
                for (int k = 0; k < count; ++k) {
                    const int col = from + k;
                    if (col >= 0 && col < reduced_columns)
                        pixels.push_back({k,
                                          {picture(first / 8 + i, col, 0), picture(first / 8 + i, col, 1),
                                           picture(first / 8 + i, col, 2)}});
                }
                last_y = (first + l.row_offset) / 8 + i;
                place(model, last_y, pixels);
            }
        }
        EXPECT_EQ(compare(model), "");
        expect_scrolled_to(last_y);
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, EighthSize,
                         testing::Values(
                             // 100 x 100 gives 13 x 13; left offset 12 starts at reduced column 1;
                             // after a picture of height 100 the rows start at 12.
                             FullCase{"Small", {100, 100, 1, 1, 640, 313, 0, 0}},
                             FullCase{"LeftOffsetTwelve", {100, 100, 1, 1, 640, 313, 12, 0}},
                             FullCase{"LaterPicture", {100, 100, 2, 2, 640, 313, 0, 100}},
                             // More reduced columns than the screen is wide.
                             FullCase{"WiderThanScreen", {5600, 40, 1, 1, 640, 0, 0, 0}},
                             FullCase{"NegativeOffset", {5600, 40, 1, 1, 640, 0, -16, 0}},
                             FullCase{"OffsetPastTheRow", {5600, 40, 2, 1, 640, 0, 4000, 0}},
                             // A pitch narrower than the screen: nothing runs on into the next line.
                             FullCase{"PitchBelowScreen", {5600, 40, 1, 1, 320, 0, 0, 0}},
                             // 3300 rows give 413 output rows, beyond L = 409.
                             FullCase{"TallRing", {800, 3300, 1, 2, 640, 270, 0, 0}}),
                         [](const testing::TestParamInfo<FullCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(EighthSize, LeftOffsetTwelveShowsBlockColumnOne)
{
    on_board([] {
        LineStore store;
        apply({100, 8, 1, 1, 640, 313, 12, 0}, store);
        fill_rows(store, 0);
        output_rows_eighth(0);
        const std::vector<uint8_t> vram = read_video_memory();
        VideoModel at(1, 640);
        EXPECT_EQ(vram[at.address(313, 0) + 2], picture(0, 1, 0));
    });
}

} // namespace
