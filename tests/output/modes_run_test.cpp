// Every output mode end to end: pc98 decodes a JPEG file and dumps video
// memory. The full-size picture comes from the same file's mode-0 run; the
// other modes are checked against the reduction that the test computes from
// it, at the place where the mode puts it, with every other pixel of video
// memory still zero (the runs clear all of video memory first).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/support.h"

using support::Image;

namespace {

constexpr int SCREEN_WIDTH = 640;

// Video memory as one picture (width = pitch) after running the viewer on
// `jpeg` with `options`, all of video memory cleared first, no viewing.
Image dump(const support::TempDir& dir, const std::string& jpeg, const std::vector<std::string>& options)
{
    static int count = 0;
    const std::string png = dir.file("vram" + std::to_string(count++) + ".png");
    std::vector<std::string> program = {"-c2", "-w0"};
    program.insert(program.end(), options.begin(), options.end());
    // DOS takes a leading '/' for an option: the file is named from its directory.
    program.push_back(jpeg.substr(jpeg.rfind('/') + 1));
    const support::RunResult r =
        support::run_pc98({"--display=none", "--vram=4", "--vram-dump=" + png}, program, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.out;
    return support::read_png(png);
}

Image crop(const Image& from, int x, int y, int width, int height)
{
    Image out;
    out.width = width;
    out.height = height;
    out.rgb.resize(static_cast<size_t>(width) * height * 3);
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
            std::copy_n(from.at(x + i, y + j), 3, out.at(i, j));
    return out;
}

// The picture drawn at full size: W x H at x0 on row 0.
Image full_size(const support::TempDir& dir, const std::string& jpeg, int width, int height,
                const std::vector<std::string>& options = {})
{
    std::vector<std::string> all = {"-m0"};
    all.insert(all.end(), options.begin(), options.end());
    const Image vram = dump(dir, jpeg, all);
    const int x0 = width < SCREEN_WIDTH ? (SCREEN_WIDTH - width) / 2 : 0;
    Image picture = crop(vram, x0, 0, std::min(width, vram.width - x0), height);
    // The anchor of every comparison: the full-size picture is libjpeg's
    // (chroma replicated, as the viewer does it).
    const std::string ppm = jpeg + ".ppm";
    EXPECT_EQ(support::shell("djpeg -nosmooth -ppm -outfile '" + ppm + "' '" + jpeg + "'"), 0);
    EXPECT_GT(support::psnr(picture, support::read_pnm(ppm)), 40.0);
    return picture;
}

// Compares `vram` with `want` placed at (x, y) and zero everywhere else;
// returns a description of the first differences, empty when equal.
std::string expect_placed(const Image& vram, const Image& want, int x, int y, int tolerance = 0)
{
    std::string report;
    int wrong = 0;
    for (int j = 0; j < vram.height; ++j) {
        for (int i = 0; i < vram.width; ++i) {
            const bool inside = i >= x && i < x + want.width && j >= y && j < y + want.height;
            const uint8_t* got = vram.at(i, j);
            for (int c = 0; c < 3; ++c) {
                const int expected = inside ? want.at(i - x, j - y)[c] : 0;
                if (std::abs(got[c] - expected) > tolerance) {
                    if (wrong++ < 5)
                        report += "(" + std::to_string(i) + "," + std::to_string(j) + ") channel " +
                                  std::to_string(c) + ": got " + std::to_string(got[c]) + ", want " +
                                  std::to_string(expected) + "\n";
                }
            }
        }
    }
    if (wrong)
        report += std::to_string(wrong) + " values differ";
    return report;
}

std::string picture_file(const support::TempDir& dir, const std::string& name, int width, int height,
                         const std::string& sampling)
{
    return support::make_jpeg(dir, name, support::test_picture(width, height, width + height),
                              {"-quality", "90", "-sample", sampling});
}

// ----------------------------------------------------------------- block mode

TEST(ModesRun, BlockModeDrawsWhatFullSizeDraws)
{
    support::TempDir dir;
    struct File {
        int width, height;
        const char* sampling;
    };
    // The three fast layouts, Y 1 x 2 and 4 x 1 through the general routine;
    // sizes that are no whole number of MCUs.
    const File files[] = {{301, 203, "1x1"}, {301, 203, "2x1"}, {301, 203, "2x2"},
                          {250, 77, "1x2"},  {250, 77, "4x1"},  {700, 40, "2x2"}};
    for (const File& f : files) {
        SCOPED_TRACE(std::string(f.sampling) + " " + std::to_string(f.width));
        const std::string jpeg =
            picture_file(dir, "b" + std::to_string(f.width) + f.sampling, f.width, f.height, f.sampling);
        const Image picture = full_size(dir, jpeg, f.width, f.height);
        const Image blocks = dump(dir, jpeg, {"-m3"});
        EXPECT_EQ(expect_placed(blocks, picture, f.width < 640 ? (640 - f.width) / 2 : 0, 0), "");
    }
}

TEST(ModesRun, RealPhotoInBlockModeMatchesFullSize)
{
    support::TempDir dir;
    const std::string jpeg = dir.file("testorig.jpg");
    support::write_file(jpeg, support::read_file(std::string(KIRIMON_SOURCE_DIR) +
                                                 "/tests/images/libjpeg-turbo/testorig__1a628fcc.jpg"));
    const Image full = dump(dir, jpeg, {"-m0"});
    const Image blocks = dump(dir, jpeg, {"-m3"});
    ASSERT_EQ(full.width, blocks.width);
    EXPECT_TRUE(full.rgb == blocks.rgb);
}

// Left offset 4 with 8-pixel MCUs on a 640-pixel virtual screen: MCUs at
// picture columns 8 to 632 are drawn at x = 4 to 635; columns 0 to 3 and
// 636 to 639 stay clear.
TEST(ModesRun, BlockModeLeftOffset)
{
    support::TempDir dir;
    const std::string jpeg = picture_file(dir, "wide", 1000, 64, "1x1");
    const Image picture = full_size(dir, jpeg, 1000, 64);
    const Image vram = dump(dir, jpeg, {"-m3", "-o4", "-l640"});
    ASSERT_EQ(vram.width, 640);
    EXPECT_EQ(expect_placed(vram, crop(picture, 8, 0, 632, 64), 4, 0), "");
}

// ------------------------------------------------------------ full size, -o

TEST(ModesRun, FullSizeLeftOffsets)
{
    support::TempDir dir;
    // Wider than P = 640: P pixels from picture column o.
    const std::string wide = picture_file(dir, "wide", 1000, 64, "2x2");
    const Image picture = full_size(dir, wide, 1000, 64);
    const Image shifted = dump(dir, wide, {"-m0", "-o64", "-l640"});
    EXPECT_EQ(expect_placed(shifted, crop(picture, 64, 0, 640, 64), 0, 0), "");

    // A negative offset: picture column 0 lands 40 pixels right of x0, the
    // columns left of it stay clear, and the picture's last 40 columns are
    // cut at the end of the span.
    const std::string narrow = picture_file(dir, "narrow", 200, 50, "2x2");
    const Image small = full_size(dir, narrow, 200, 50);
    const Image moved = dump(dir, narrow, {"-m0", "-o-40"});
    EXPECT_EQ(expect_placed(moved, crop(small, 0, 0, 160, 50), 220 + 40, 0), "");
}

// Columns that reach no pixel of video memory are read past, not decoded:
// with restart markers every two MCUs, some of them fall among the columns
// read past, and what is shown must still be exactly the full picture's.
TEST(ModesRun, ColumnsOffTheScreenAreReadPastWithTheirRestarts)
{
    support::TempDir dir;
    const std::string jpeg = support::make_jpeg(dir, "restarts", support::test_picture(1000, 64, 1064),
                                                {"-quality", "90", "-sample", "2x2", "-restart", "2B"});
    const Image picture = full_size(dir, jpeg, 1000, 64);
    for (int offset : {64, 200, 360}) {
        SCOPED_TRACE(offset);
        const std::string o = "-o" + std::to_string(offset);
        EXPECT_EQ(
            expect_placed(dump(dir, jpeg, {"-m0", o, "-l640"}), crop(picture, offset, 0, 640, 64), 0, 0), "");
        // Block mode draws the 16-pixel MCUs wholly inside [o, o + 640).
        const int first = (offset + 15) / 16 * 16;
        const int last = (offset + 640) / 16 * 16;
        EXPECT_EQ(expect_placed(dump(dir, jpeg, {"-m3", o, "-l640"}),
                                crop(picture, first, 0, last - first, 64), first - offset, 0),
                  "");
    }
}

// ---------------------------------------------------------------- half size

Image halve(const Image& p, int rows)
{
    Image out;
    out.width = p.width / 2;
    out.height = rows;
    out.rgb.resize(static_cast<size_t>(out.width) * rows * 3);
    for (int y = 0; y < rows; ++y)
        for (int k = 0; k < out.width; ++k)
            for (int c = 0; c < 3; ++c)
                out.at(k, y)[c] =
                    static_cast<uint8_t>((p.at(2 * k, 2 * y)[c] + p.at(2 * k + 1, 2 * y)[c] +
                                          p.at(2 * k, 2 * y + 1)[c] + p.at(2 * k + 1, 2 * y + 1)[c] + 2) /
                                         4);
    return out;
}

TEST(ModesRun, HalfSizeIsTheRoundedMeanOfEachSquare)
{
    support::TempDir dir;
    const std::string jpeg = picture_file(dir, "half", 302, 202, "2x2");
    const Image picture = full_size(dir, jpeg, 302, 202);
    const Image vram = dump(dir, jpeg, {"-m2"});
    EXPECT_EQ(expect_placed(vram, halve(picture, 101), (640 - 151) / 2, 0), "");
}

TEST(ModesRun, HalfSizeOddWidthDropsTheLastColumn)
{
    support::TempDir dir;
    // W = 301: 150 output columns. H = 202 keeps every pair inside the picture.
    const std::string jpeg = picture_file(dir, "odd", 301, 202, "2x1");
    const Image picture = full_size(dir, jpeg, 301, 202);
    const Image vram = dump(dir, jpeg, {"-m2"});
    EXPECT_EQ(expect_placed(vram, halve(picture, 101), (640 - 150) / 2, 0), "");
}

// ------------------------------------------------------------ fit reduction

int overlap(int j, int k, int s)
{
    const int lo = std::max(j * s, 128 * k);
    const int hi = std::min((j + 1) * s, 128 * (k + 1));
    return std::max(hi - lo, 0);
}

// Area averaging by s / 128: each output pixel the overlap-weighted sum of
// the source pixels, divided by 128 and rounded down, first along the rows,
// then across them; the last, partly covered pixels keep their weight.
Image fit(const Image& p, int s)
{
    const int width = (s * p.width + 127) / 128;
    const int height = (s * p.height + 127) / 128;
    std::vector<int> across(static_cast<size_t>(width) * p.height * 3);
    for (int y = 0; y < p.height; ++y)
        for (int k = 0; k < width; ++k)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int j = std::max(0, 128 * k / s - 1); j < p.width && j * s < 128 * (k + 1); ++j)
                    sum += p.at(j, y)[c] * overlap(j, k, s);
                across[(static_cast<size_t>(y) * width + k) * 3 + c] = sum >> 7;
            }
    Image out;
    out.width = width;
    out.height = height;
    out.rgb.resize(static_cast<size_t>(width) * height * 3);
    for (int r = 0; r < height; ++r)
        for (int k = 0; k < width; ++k)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int y = std::max(0, 128 * r / s - 1); y < p.height && y * s < 128 * (r + 1); ++y)
                    sum += across[(static_cast<size_t>(y) * width + k) * 3 + c] * overlap(y, r, s);
                out.at(k, r)[c] = static_cast<uint8_t>(sum >> 7);
            }
    return out;
}

TEST(ModesRun, FitToWidth)
{
    support::TempDir dir;
    // s = 640 x 128 / 1000 = 81: 633 x 190 at x0 = 3.
    const std::string jpeg = picture_file(dir, "fit5", 1000, 300, "2x2");
    const Image picture = full_size(dir, jpeg, 1000, 300);
    const Image vram = dump(dir, jpeg, {"-m5"});
    const Image want = fit(picture, 81);
    ASSERT_EQ(want.width, 633);
    EXPECT_EQ(expect_placed(vram, want, 3, 0), "");
}

TEST(ModesRun, FitToScreen)
{
    support::TempDir dir;
    // sx = 81, sy = 400 x 128 / 700 = 73: s = 73, 571 x 400 at x0 = 34.
    const std::string jpeg = picture_file(dir, "fit6", 1000, 700, "1x1");
    const Image picture = full_size(dir, jpeg, 1000, 700);
    const Image vram = dump(dir, jpeg, {"-m6"});
    const Image want = fit(picture, 73);
    ASSERT_EQ(want.width, 571);
    ASSERT_EQ(want.height, 400);
    EXPECT_EQ(expect_placed(vram, want, 34, 0), "");
}

// ------------------------------------------------------------- eighth size

// The eighth-size pixel is the colour of each block's DC, that is of the
// block's mean sample; the mean of the full-size pixels differs from it
// only by their rounding and clamping.
TEST(ModesRun, EighthSizeIsOnePixelPerBlock)
{
    support::TempDir dir;
    const support::Image smooth = support::draw(301, 203, [](int x, int y, uint8_t rgb[3]) {
        rgb[0] = static_cast<uint8_t>(40 + x / 2);
        rgb[1] = static_cast<uint8_t>(60 + y / 2);
        rgb[2] = static_cast<uint8_t>(90 + (x + y) / 8);
    });
    const std::string jpeg = support::make_jpeg(dir, "eighth", smooth, {"-quality", "95", "-sample", "1x1"});
    const Image picture = full_size(dir, jpeg, 301, 203);
    Image want;
    want.width = (301 + 7) / 8;
    want.height = (203 + 7) / 8;
    want.rgb.resize(static_cast<size_t>(want.width) * want.height * 3);
    for (int by = 0; by < want.height; ++by)
        for (int bx = 0; bx < want.width; ++bx)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                int n = 0;
                // Blocks cut by the picture's edge: the mean of the part shown.
                for (int y = 8 * by; y < std::min(8 * by + 8, 203); ++y)
                    for (int x = 8 * bx; x < std::min(8 * bx + 8, 301); ++x, ++n)
                        sum += picture.at(x, y)[c];
                want.at(bx, by)[c] = static_cast<uint8_t>((sum + n / 2) / n);
            }
    const Image vram = dump(dir, jpeg, {"-m8"});
    EXPECT_EQ(expect_placed(vram, want, (640 - 38) / 2, 0, 3), "");
}

} // namespace
