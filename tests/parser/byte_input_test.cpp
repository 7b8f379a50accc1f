// Buffered reading of the JPEG file across block boundaries and at its end.
#include <gtest/gtest.h>

#include <cstring>

#include "core/byte_input.h"
#include "driver/scan_pipeline.h"
#include "parser/frame_header.h"
#include "tests/parser/jpeg_bytes.h"

using namespace jpeg_bytes;

namespace {

// Bytes whose value tells their position.
std::string counting_bytes(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + i / 256) & 0xFF);
    return s;
}

} // namespace

TEST(ByteInput, WordsSkipsAndSegmentsAcrossBlocks)
{
    const std::string data = counting_bytes(70000);
    auto at = [&](size_t i) { return static_cast<uint8_t>(data[i]); };
    run_on_file(std::string("\x01\x02", 2) + data.substr(2), [&] {
        EXPECT_EQ(read_word(), 258);
        skip_bytes(40000); // more than 32767, over two block boundaries
        EXPECT_EQ(read_byte(), at(40002));
        read_segment(4096);
        for (size_t i = 0; i < 4096; ++i)
            ASSERT_EQ(g_state.segment.data[i], at(40003 + i)) << i;
        skip_bytes(0);
        EXPECT_EQ(read_byte(), at(44099));
    });
}

TEST(ByteInput, EmptySegmentReadLeavesTheBufferAlone)
{
    run_on_file("abc", [] {
        std::memset(g_state.segment.data, 0x5A, sizeof(g_state.segment.data));
        read_segment(0);
        read_segment(-3);
        EXPECT_EQ(g_state.segment.data[0], 0x5A);
        EXPECT_EQ(read_byte(), 'a');
    });
}

TEST(ByteInput, EndOfFileIsAnAnswerOnlyForTheSearchVariant)
{
    Outcome r = run_on_file("xy", [] {
        EXPECT_EQ(read_byte_or_end(), 'x');
        EXPECT_EQ(read_byte_or_end(), 'y');
        EXPECT_EQ(read_byte_or_end(), -1);
        EXPECT_EQ(read_byte_or_end(), -1);
        EXPECT_EQ(g_state.input.bytes_left, 0);
        read_byte();
    });
    EXPECT_EQ(r.out, "ＪＰＥＧファイルが途中で終りました。\n");
    EXPECT_EQ(r.exit_code, 3);
}

// A file of exactly one block: its end is only noticed when a byte beyond it
// is asked for, and the parse that ends on its last byte never asks.
TEST(ByteInput, FileOfExactlyOneBlock)
{
    const std::string head = soi + bytes({0xFF, 0xFE}) + be16(16384 - 6);
    const std::string data = head + std::string(16384 - head.size() - 2, 'c') + eoi;
    ASSERT_EQ(data.size(), 16384u);
    Outcome r = run_on_file(
        data,
        [] {
            read_jpeg();
            EXPECT_EQ(g_state.input.bytes_left, 0);
        },
        2);
    EXPECT_EQ(r.out,
              "SOI :\nCOM : length=16376\n    : " + std::string(4095, 'c') + "\n画像のないデータです。\n");
    EXPECT_EQ(r.exit_code, kReturned);
}

TEST(ByteInput, FileEndingInsideTheCodedData)
{
    std::string data = grey_picture(64, 64);
    data.resize(data.size() - 2 - 12); // EOI and most of the coded data gone
    Outcome r = run_on_file(data, read_jpeg);
    EXPECT_EQ(r.out, "画像サイズ = 64 X 64\nＪＰＥＧファイルが途中で終りました。\n");
    EXPECT_EQ(r.exit_code, 3);
}
