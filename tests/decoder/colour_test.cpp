// Colour conversion into the line buffers: the exact pixel values, the
// fast converters against the general one, and which sample serves which
// pixel for every kind of sampling.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/program_state.h"
#include "decoder/colour.h"
#include "decoder/kernels.h"
#include "tests/decoder/kernel_choice.h"

namespace {

// Line buffers of 32 rows for MCUs up to `width` pixels wide, plus a
// guard that must stay untouched.
class Lines {
  public:
    explicit Lines(int width) : storage_(32, std::vector<uint8_t>(3 * width + 64, 0xAB))
    {
        for (int i = 0; i < 32; ++i)
            g_state.lines.rows[i] = storage_[i].data();
        g_state.lines.row_count = 32;
        g_state.lines.row_bytes = static_cast<int16_t>(3 * width);
    }
    const uint8_t* pixel(int x, int y) const { return &storage_[y][3 * x]; }
    std::vector<std::vector<uint8_t>> rows() const { return storage_; }
    void clear()
    {
        for (auto& row : storage_)
            std::fill(row.begin(), row.end(), 0xAB);
    }
    bool guard_intact(int used_width) const
    {
        for (auto& row : storage_)
            for (size_t i = 3 * used_width; i < row.size(); ++i)
                if (row[i] != 0xAB)
                    return false;
        return true;
    }

  private:
    std::vector<std::vector<uint8_t>> storage_;
};

void set_sampling(int y_h, int y_v, int c_h, int c_v, int cr_h = -1, int cr_v = -1)
{
    FrameHeader& f = g_state.frame;
    f.component_count = 3;
    f.components[0].h = y_h;
    f.components[0].v = y_v;
    f.components[1].h = c_h;
    f.components[1].v = c_v;
    f.components[2].h = cr_h < 0 ? c_h : cr_h;
    f.components[2].v = cr_v < 0 ? c_v : cr_v;
    f.max_h = std::max({f.components[0].h, f.components[1].h, f.components[2].h});
    f.max_v = std::max({f.components[0].v, f.components[1].v, f.components[2].v});
    g_state.scan.component_count = 3;
    for (uint16_t i = 0; i < 3; ++i)
        g_state.scan.components[i].component_index = i;
}

void fill_all_blocks(int16_t value)
{
    for (auto& plane : g_state.mcu.blocks)
        for (auto& block : plane)
            for (auto& v : block)
                v = value;
}

TEST(Colour, PixelValues)
{
    struct Case {
        int16_t y, cb, cr;
        uint8_t r, g, b;
    };
    const Case cases[] = {
        {-2048, 0, 0, 0, 0, 0},                                  // black
        {2032, 0, 0, 255, 255, 255},                             // sample 255
        {0, 0, 800, 198, 93, 128},                               // Cr 50 above neutral
        {0, -800, 0, 128, 145, 39},  {0, 0, 1600, 255, 57, 128}, // red clamped
        {-9, 0, 0, 127, 127, 127},   {-24, 0, 0, 127, 127, 127}, {-4000, 0, 0, 0, 0, 0}, // far below black
        {4000, 0, 0, 255, 255, 255},                                                     // far above white
    };
    Lines lines(8);
    set_sampling(1, 1, 1, 1);
    for (const Case& c : cases) {
        for (int i = 0; i < 64; ++i) {
            g_state.mcu.blocks[0][0][i] = c.y;
            g_state.mcu.blocks[1][0][i] = c.cb;
            g_state.mcu.blocks[2][0][i] = c.cr;
        }
        convert_mcu_11(0);
        const uint8_t* p = lines.pixel(5, 6);
        EXPECT_EQ(p[0], c.r) << c.y << " " << c.cb << " " << c.cr;
        EXPECT_EQ(p[1], c.g) << c.y << " " << c.cb << " " << c.cr;
        EXPECT_EQ(p[2], c.b) << c.y << " " << c.cb << " " << c.cr;
        Rgb shared = colour_pixel(c.y, c.cb, c.cr);
        EXPECT_EQ(shared.red, c.r);
        EXPECT_EQ(shared.green, c.g);
        EXPECT_EQ(shared.blue, c.b);
    }
}

TEST(Colour, GreyValues)
{
    struct Case {
        int16_t y;
        uint8_t grey;
    };
    // -2040 / 16 truncates to -127, so black comes out as 1.
    const Case cases[] = {{-2048, 1}, {-9, 128}, {-24, 127}, {0, 128}, {2032, 255}, {-3000, 0}, {3000, 255}};
    Lines lines(8);
    set_sampling(1, 1, 1, 1);
    for (const Case& c : cases) {
        for (int i = 0; i < 64; ++i)
            g_state.mcu.blocks[0][0][i] = c.y;
        convert_mcu_gray_full(0);
        const uint8_t* full = lines.pixel(7, 7);
        EXPECT_EQ(full[0], c.grey) << c.y;
        EXPECT_EQ(full[1], c.grey) << c.y;
        EXPECT_EQ(full[2], c.grey) << c.y;
        lines.clear();
        convert_mcu_gray(0);
        EXPECT_EQ(lines.pixel(3, 2)[1], c.grey) << c.y;
        EXPECT_EQ(grey_byte(c.y), c.grey);
    }
}

// Random samples, with a share of extreme values so that clamping and
// 16-bit wrap in the level shift are covered too.
void randomise_blocks(std::mt19937& random)
{
    std::uniform_int_distribution<int> usual(-2600, 2600);
    std::uniform_int_distribution<int> any(-32768, 32767);
    std::uniform_int_distribution<int> pick(0, 19);
    for (auto& plane : g_state.mcu.blocks)
        for (auto& block : plane)
            for (auto& v : block)
                v = static_cast<int16_t>(pick(random) == 0 ? any(random) : usual(random));
}

// The fast converters and the kernels of both kinds, one round for each;
// the AVX2 round is skipped on a processor without AVX2.
class ColourKernels : public testing::TestWithParam<kernel_test::Isa> {
  protected:
    void SetUp() override
    {
        if (!choice_.available())
            GTEST_SKIP() << "the processor has no AVX2";
    }

  private:
    kernel_test::KernelChoice choice_{GetParam()};
};

TEST_P(ColourKernels, FastConvertersGiveTheBytesOfTheGeneralOne)
{
    struct Case {
        int y_h, y_v;
        void (*fast)(int16_t);
        const char* name;
    };
    const Case cases[] = {
        {1, 1, convert_mcu_11, "4:4:4"}, {2, 1, convert_mcu_21, "4:2:2"}, {2, 2, convert_mcu_22, "4:2:0"}};
    std::mt19937 random(5);
    for (const Case& c : cases) {
        set_sampling(c.y_h, c.y_v, 1, 1);
        int mcu_width = 8 * c.y_h;
        Lines lines(4 * mcu_width);
        for (int n = 0; n < 500; ++n) {
            randomise_blocks(random);
            int16_t x = static_cast<int16_t>(mcu_width * (n % 4));
            lines.clear();
            convert_mcu(x);
            auto general = lines.rows();
            lines.clear();
            c.fast(x);
            ASSERT_EQ(lines.rows(), general) << c.name << " round " << n;
        }
    }
}

// The pixels that block mode stores: colour_pixel of each sample, as video
// memory holds them (B G R, then 0), for every row the kernels form.
TEST_P(ColourKernels, VideoKernelsGiveColourPixelInVideoOrder)
{
    std::mt19937 random(6);
    set_sampling(2, 2, 1, 1);
    auto expect_pixel = [](const uint8_t* got, Rgb want, const char* kind, int n, int row, int p) {
        const uint8_t bytes[4] = {want.blue, want.green, want.red, 0};
        ASSERT_TRUE(std::equal(bytes, bytes + 4, got))
            << kind << " round " << n << " row " << row << " pixel " << p;
    };
    for (int n = 0; n < 300; ++n) {
        randomise_blocks(random);
        // 4:2:0 and 4:2:2, and every even count of rows that block mode
        // asks for.
        const bool chroma_halved = n % 2 == 0;
        const HalfRateRows mcu = half_rate_rows(chroma_halved);
        const int count = chroma_halved ? 2 + 2 * (n / 2 % 8) : 2 + 2 * (n / 2 % 4);
        uint8_t half[16][64];
        g_kernels.video_rows_half(mcu, half, count);
        const McuBlocks& blocks = g_state.mcu;
        for (int r = 0; r < count; ++r)
            for (int p = 0; p < 16; ++p) {
                // Luma block (p / 8, r / 8); chroma row r / 2 or r.
                const int16_t y = blocks.blocks[0][4 * (p / 8) + r / 8][8 * (r % 8) + p % 8];
                const int c = 8 * (chroma_halved ? r / 2 : r) + p / 2;
                expect_pixel(half[r] + 4 * p, colour_pixel(y, blocks.blocks[1][0][c], blocks.blocks[2][0][c]),
                             chroma_halved ? "4:2:0" : "4:2:2", n, r, p);
            }
        const int16_t* y = g_state.mcu.blocks[0][0];
        const int16_t* cb = g_state.mcu.blocks[1][0];
        const int16_t* cr = g_state.mcu.blocks[2][0];
        uint8_t full[8][32];
        g_kernels.video_rows_full(y, cb, cr, full);
        for (int i = 0; i < 64; ++i)
            expect_pixel(full[i / 8] + 4 * (i % 8), colour_pixel(y[i], cb[i], cr[i]), "4:4:4", n, i / 8,
                         i % 8);
        if (HasFatalFailure())
            return;
    }
}

// The grey kernels against the general grey walk (scalar), for every
// sampling of the first component at full rate, and for runs of one-block
// MCUs side by side, which are what a count x 1 MCU is.
TEST_P(ColourKernels, GreyFullMatchesTheGeneralGreyWalkAtFullSampling)
{
    std::mt19937 random(9);
    for (auto [h, v] : {std::pair{1, 1}, {2, 2}, {2, 1}, {3, 1}, {4, 2}, {1, 4}, {4, 4}}) {
        set_sampling(h, v, 1, 1);
        Lines lines(8 * h);
        for (int n = 0; n < 50; ++n) {
            randomise_blocks(random);
            lines.clear();
            convert_mcu_gray(0);
            auto walk = lines.rows();
            lines.clear();
            convert_mcu_gray_full(0);
            ASSERT_EQ(lines.rows(), walk) << h << "x" << v;
            ASSERT_TRUE(lines.guard_intact(8 * h));
            if (v == 1) {
                lines.clear();
                convert_gray_run(0, static_cast<uint16_t>(h));
                ASSERT_EQ(lines.rows(), walk) << "run of " << h;
                ASSERT_TRUE(lines.guard_intact(8 * h));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Isa, ColourKernels,
                         testing::Values(kernel_test::Isa::avx2, kernel_test::Isa::baseline),
                         [](const testing::TestParamInfo<kernel_test::Isa>& info) {
                             return std::string(kernel_test::isa_name(info.param));
                         });

// Sample columns and rows tagged with distinct grey levels: y = 16 * k -
// 2048 turns into grey k + 1 in the grey family and k in the colour
// family (with neutral chroma).
int16_t tag(int k)
{
    return static_cast<int16_t>(16 * k - 2048);
}

struct Sampling {
    int y_h, y_v, c_h, c_v;
};

TEST(Colour, EachPixelTakesTheSampleUnderIt)
{
    // Whole-number ratios, vertical-only sampling, and the ratios 2 of 3
    // and 3 of 4, where pixel p takes sample floor(p * Hc / Hmax).
    const Sampling samplings[] = {{1, 1, 1, 1}, {2, 1, 1, 1}, {2, 2, 1, 1}, {1, 2, 1, 1},
                                  {4, 1, 1, 1}, {4, 2, 1, 1}, {2, 4, 1, 1}, {3, 1, 2, 1},
                                  {4, 1, 3, 1}, {4, 4, 3, 2}, {3, 3, 2, 2}, {1, 1, 1, 1}};
    for (const Sampling& s : samplings) {
        set_sampling(s.y_h, s.y_v, s.c_h, s.c_v);
        const FrameHeader& f = g_state.frame;
        int width = 8 * f.max_h, height = 8 * f.max_v;
        Lines lines(width);
        for (int component = 0; component < 3; ++component) {
            int hc = f.components[component].h, vc = f.components[component].v;
            for (bool by_column : {true, false}) {
                // Tag every sample of this component by its column (or
                // row) inside the component; the others stay neutral.
                fill_all_blocks(0);
                for (int plane = 0; plane < 3; ++plane)
                    for (int b = 0; b < 16; ++b)
                        for (int i = 0; i < 64; ++i)
                            g_state.mcu.blocks[plane][b][i] = plane == 0 ? tag(128) : 0;
                for (int bh = 0; bh < hc; ++bh)
                    for (int bv = 0; bv < vc; ++bv)
                        for (int r = 0; r < 8; ++r)
                            for (int c = 0; c < 8; ++c) {
                                int k = by_column ? 8 * bh + c : 8 * bv + r;
                                g_state.mcu.blocks[component][4 * bh + bv][8 * r + c] =
                                    component == 0 ? tag(100 + 4 * k) : static_cast<int16_t>(32 * k - 512);
                            }
                lines.clear();
                if (component == 0)
                    convert_mcu_gray(0);
                else
                    convert_mcu(0);
                for (int r = 0; r < height; ++r)
                    for (int p = 0; p < width; ++p) {
                        int k = by_column ? p * hc / f.max_h : r * vc / f.max_v;
                        const uint8_t* got = lines.pixel(p, r);
                        if (component == 0) {
                            ASSERT_EQ(got[0], grey_byte(tag(100 + 4 * k)))
                                << s.y_h << "x" << s.y_v << " pixel " << p << "," << r;
                        } else {
                            int16_t chroma = static_cast<int16_t>(32 * k - 512);
                            Rgb want = component == 1 ? colour_pixel(tag(128), chroma, 0)
                                                      : colour_pixel(tag(128), 0, chroma);
                            ASSERT_EQ(got[0], want.red)
                                << "component " << component << " pixel " << p << "," << r;
                            ASSERT_EQ(got[1], want.green)
                                << "component " << component << " pixel " << p << "," << r;
                            ASSERT_EQ(got[2], want.blue)
                                << "component " << component << " pixel " << p << "," << r;
                        }
                    }
                ASSERT_TRUE(lines.guard_intact(width));
            }
        }
    }
}

TEST(Colour, ChromaIsSharedByThePixelsItCovers)
{
    std::mt19937 random(2);
    // 4:2:0: each 2 x 2 square; 4:2:2: each horizontal pair; 1 x 2: each
    // vertical pair.
    for (auto [y_h, y_v] : {std::pair{2, 2}, {2, 1}, {1, 2}}) {
        set_sampling(y_h, y_v, 1, 1);
        Lines lines(16);
        randomise_blocks(random);
        for (auto& block : g_state.mcu.blocks[0])
            for (auto& v : block)
                v = 0;
        convert_mcu(0);
        for (int r = 0; r < 8 * y_v; ++r)
            for (int p = 0; p < 8 * y_h; ++p) {
                const uint8_t* a = lines.pixel(p, r);
                const uint8_t* b = lines.pixel(p / y_h * y_h, r / y_v * y_v);
                ASSERT_TRUE(std::equal(a, a + 3, b)) << p << "," << r;
            }
    }
}

TEST(Colour, EighthSizePixelsComeFromTheDcValues)
{
    set_sampling(2, 2, 1, 1);
    Lines lines(64);
    fill_all_blocks(999);                                 // only value 0 of each block is meaningful
    const int16_t y_dc[2][2] = {{-2048, 0}, {800, 2032}}; // [v][h]
    for (int h = 0; h < 2; ++h)
        for (int v = 0; v < 2; ++v)
            g_state.mcu.blocks[0][4 * h + v][0] = y_dc[v][h];
    g_state.mcu.blocks[1][0][0] = -800;
    g_state.mcu.blocks[2][0][0] = 400;
    convert_mcu_eighth(48); // pixel column 6
    for (int r = 0; r < 2; ++r)
        for (int j = 0; j < 2; ++j) {
            Rgb want = colour_pixel(y_dc[r][j], -800, 400);
            const uint8_t* got = lines.pixel(6 + j, r);
            EXPECT_EQ(got[0], want.red);
            EXPECT_EQ(got[1], want.green);
            EXPECT_EQ(got[2], want.blue);
        }
    EXPECT_EQ(lines.pixel(5, 0)[0], 0xAB); // nothing outside the 2 x 2 pixels
    EXPECT_EQ(lines.pixel(8, 0)[0], 0xAB);
    EXPECT_EQ(lines.pixel(6, 2)[0], 0xAB);

    g_state.frame.component_count = 1;
    g_state.frame.max_h = g_state.frame.max_v = 1;
    g_state.frame.components[0].h = g_state.frame.components[0].v = 1;
    g_state.mcu.blocks[0][0][0] = -24;
    convert_block_gray(80);
    EXPECT_EQ(lines.pixel(10, 0)[0], 127);
    EXPECT_EQ(lines.pixel(10, 0)[2], 127);
    EXPECT_EQ(lines.pixel(10, 1)[0], 0xAB);
}

} // namespace

// A scan that lists the components in another order than the frame: each
// McuBlocks position is sampled as the frame component its scan entry names,
// so the 2 x 2 component decoded into position 0 is read over all four of
// its blocks.
TEST(Colour, PositionsTakeTheSamplingOfTheirScanEntry)
{
    set_sampling(1, 1, 2, 2, 1, 1); // frame component 1 is the 2 x 2 one
    g_state.scan.components[0].component_index = 1;
    g_state.scan.components[1].component_index = 0;
    g_state.scan.components[2].component_index = 2;
    Lines lines(16);
    fill_all_blocks(0);
    for (int h = 0; h < 2; ++h)
        for (int v = 0; v < 2; ++v)
            for (auto& s : g_state.mcu.blocks[0][4 * h + v])
                s = static_cast<int16_t>(-2048 + 1000 * (2 * h + v));
    convert_mcu(0);
    for (int h = 0; h < 2; ++h)
        for (int v = 0; v < 2; ++v) {
            Rgb expected = colour_pixel(static_cast<int16_t>(-2048 + 1000 * (2 * h + v)), 0, 0);
            const uint8_t* p = lines.pixel(8 * h + 3, 8 * v + 5);
            EXPECT_EQ(p[0], expected.red) << h << "," << v;
        }
}
