// The 16-bit inverse DCT: the exact values of its shortcuts, agreement of
// the first-AC shortcut with the full transform, and closeness to T.81's
// real-valued transform for every case the row and column tests choose.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "decoder/idct.h"

namespace {

struct Block {
    int16_t v[64] = {};
};

TEST(Idct, DcOnlyBlockThroughTheFullTransform)
{
    // P16(16, 23170) = 5, then P16(5, 23170) = 1; for -16: -6, then -3.
    struct Case {
        int16_t dc;
        int16_t expected;
    };
    for (Case c : {Case{16, 1}, Case{-16, -3}, Case{0, 0}}) {
        Block b;
        b.v[0] = c.dc;
        idct_block(b.v);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(b.v[i], c.expected) << "dc " << c.dc << " position " << i;
    }
}

TEST(Idct, DcAndFirstAcGiveTheSameRowsBothWays)
{
    const int16_t expected_row[8] = {25, 24, 22, 20, 18, 16, 15, 14};
    Block full;
    full.v[0] = 160;
    full.v[1] = 32;
    idct_block(full.v);
    Block shortcut;
    for (int i = 2; i < 64; ++i)
        shortcut.v[i] = 12345; // stale values are never read
    shortcut.v[0] = 160;
    shortcut.v[1] = 32;
    idct_dc_first_ac(shortcut.v);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            EXPECT_EQ(full.v[8 * r + c], expected_row[c]) << r << "," << c;
            EXPECT_EQ(shortcut.v[8 * r + c], expected_row[c]) << r << "," << c;
        }
}

TEST(Idct, FirstAcShortcutMatchesFullTransformOverTheWholeRange)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> value(-32768, 32767);
    for (int n = 0; n < 20000; ++n) {
        Block full, shortcut;
        full.v[0] = shortcut.v[0] = static_cast<int16_t>(value(random));
        full.v[1] = shortcut.v[1] = static_cast<int16_t>(n < 10000 ? value(random) / 64 : value(random));
        if (full.v[1] == 0)
            full.v[1] = shortcut.v[1] = 1;
        for (int i = 2; i < 64; ++i)
            shortcut.v[i] = static_cast<int16_t>(value(random));
        idct_block(full.v);
        idct_dc_first_ac(shortcut.v);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(full.v[i], shortcut.v[i]) << "x0 " << full.v[0] << " position " << i;
    }
}

// T.81 A.3.3 in real arithmetic, on the same scale (input and output
// times 16).
void reference_idct(const int16_t in[64], double out[64])
{
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            double sum = 0;
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u) {
                    double cu = u == 0 ? 1 / std::sqrt(2.0) : 1;
                    double cv = v == 0 ? 1 / std::sqrt(2.0) : 1;
                    sum += cu * cv * in[8 * v + u] * std::cos((2 * x + 1) * u * M_PI / 16) *
                           std::cos((2 * y + 1) * v * M_PI / 16);
                }
            out[8 * y + x] = sum / 4;
        }
}

TEST(Idct, EachOneDimensionalCaseStaysCloseToTheRealTransform)
{
    // Full-size coefficients up to index 0, 2, 4 or 7 make the row take
    // each of the four cases; a wrong constant would be off by far more
    // than the few units that the floored products lose.
    std::mt19937 random(13);
    std::uniform_int_distribution<int> coefficient(-8000, 8000);
    for (int highest : {0, 2, 4, 7})
        for (int n = 0; n < 20000; ++n) {
            int16_t x[8] = {};
            for (int u = 0; u <= highest; ++u)
                x[u] = static_cast<int16_t>(coefficient(random));
            double expected[8];
            for (int i = 0; i < 8; ++i) {
                double sum = 0;
                for (int u = 0; u < 8; ++u)
                    sum += (u == 0 ? 1 / std::sqrt(2.0) : 1) * x[u] * std::cos((2 * i + 1) * u * M_PI / 16);
                expected[i] = sum / 2;
            }
            idct_row(x);
            for (int i = 0; i < 8; ++i)
                ASSERT_NEAR(x[i], expected[i], 8.0) << "case up to " << highest << " output " << i;
        }
}

TEST(Idct, BlocksStayCloseToTheRealTransform)
{
    std::mt19937 random(11);
    for (int highest_row : {0, 2, 4, 7})
        for (int highest_column : {0, 2, 4, 7})
            for (int n = 0; n < 300; ++n) {
                Block b;
                std::uniform_int_distribution<int> coefficient(-4096, 4096);
                for (int v = 0; v <= highest_column; ++v)
                    for (int u = 0; u <= highest_row; ++u)
                        b.v[8 * v + u] = static_cast<int16_t>(coefficient(random) / (1 + u + v));
                double expected[64];
                reference_idct(b.v, expected);
                idct_block(b.v);
                // The row pass's losses pass through the column pass:
                // about a grey level (16 units) at most.
                for (int i = 0; i < 64; ++i)
                    ASSERT_NEAR(b.v[i], expected[i], 24.0) << "row case " << highest_row << " column case "
                                                           << highest_column << " position " << i;
            }
}

TEST(Idct, RowAndColumnAreTheSameComputation)
{
    std::mt19937 random(3);
    std::uniform_int_distribution<int> value(-2000, 2000);
    for (int n = 0; n < 1000; ++n) {
        int16_t row[8];
        int16_t column[64] = {};
        for (int i = 0; i < 8; ++i) {
            row[i] = static_cast<int16_t>((n & (1 << (i % 8))) || i < 2 ? value(random) : 0);
            column[8 * i + 3] = row[i];
        }
        idct_row(row);
        idct_column(column + 3);
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(row[i], column[8 * i + 3]);
    }
}

TEST(Idct, LargeInputsWrapWithoutSaturation)
{
    // DC only: P16(32767, 23170) = 11584, then P16(11584, 23170) = 4095.
    Block b;
    b.v[0] = 32767;
    idct_block(b.v);
    EXPECT_EQ(b.v[0], 4095);
    // Row 0 with x0 = x1 = x2 = 32767 takes the short case: y0 = e +
    // P16(x2, c2) + P16(x1, c1) = 11584 + 15136 + 16068 = 42788, which
    // wraps to -22748.
    Block w;
    w.v[0] = w.v[1] = w.v[2] = 32767;
    idct_row(w.v);
    EXPECT_EQ(w.v[0], -22748);
    EXPECT_LT(w.v[0], 0);
}

} // namespace
