// DHT and DQT segments: bytes in, tables, reports and exit codes out.
#include <gtest/gtest.h>

#include <cstring>

#include "decoder/huffman_tables.h"
#include "decoder/quant_tables.h"
#include "driver/scan_pipeline.h"
#include "parser/frame_header.h"
#include "parser/markers.h"
#include "tests/parser/jpeg_bytes.h"

using namespace jpeg_bytes;

namespace {

// Sends DHT and DQT segments through the parser and checks the tables it leaves in g_state, its
// reports and its refusals. The table of cases goes through read_jpeg between SOI and EOI, so
// accepted segments end with the no-picture message. The Huffman and quantisation tests call
// read_marker_segment, which stores the tables on its way to EOI, and then inspect them. Expected
// values come from helpers that build table bodies and derive the zigzag order independently of
// the program.
const std::string no_picture = "画像のないデータです。\n";

// T.81 table K.3 and K.5 counts; the symbols are made up, only their order counts.
const std::vector<int> dc_luminance_bits = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
// The counts add up to 162, the number of symbols that standard_table has to supply with them. The
// last 125 belong to codes of 16 bits.
const std::vector<int> ac_luminance_bits = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 125};
const std::vector<int> dc_chrominance_bits = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const std::vector<int> ac_chrominance_bits = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 119};

// Since 7 is odd, the first 256 values differ from each other, so a symbol stored in the wrong
// place is noticed. Seed 1 gives 1, 8, 15 and so on.
std::string symbols(int count, int seed)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += static_cast<char>((i * 7 + seed) & 0xFF);
    return s;
}

// Each table has its own seed, so two tables of equal size still differ in their symbols. The DC
// bodies have 1 + 16 + 12 = 29 bytes, the AC bodies 1 + 16 + 162 = 179.
std::string standard_table(int class_and_id)
{
    switch (class_and_id) {
    case 0x00:
        return huffman_table(0x00, dc_luminance_bits, symbols(12, 1));
    case 0x10:
        return huffman_table(0x10, ac_luminance_bits, symbols(162, 2));
    case 0x01:
        return huffman_table(0x01, dc_chrominance_bits, symbols(12, 3));
    default:
        return huffman_table(0x11, ac_chrominance_bits, symbols(162, 4));
    }
}

// The zigzag sequence walked along the anti-diagonals: entry k is the
// natural position of zigzag index k.
std::vector<int> zigzag_walk()
{
    std::vector<int> order;
    // On diagonal d row and column add up to d, from 0 in the first corner to 14 in the last.
    for (int d = 0; d < 15; ++d) {
        for (int i = 0; i <= d; ++i) {
            // Even diagonals run upwards and odd ones downwards. The walk therefore starts 0, 1,
            // 8, 16, 9, 2.
            int row = d % 2 == 0 ? d - i : i;
            int column = d - row;
            // From diagonal 8 on, some positions lie outside the block: d = 8 starts at row 8,
            // which is dropped, and goes on with row 7, column 1.
            if (row < 8 && column < 8)
                order.push_back(row * 8 + column);
        }
    }
    return order;
}

// The bytes are placed between SOI and EOI by the test, so a case holds only the segment under
// test.
struct Case {
    const char* name;
    std::string after_soi; // EOI follows
    int detail;
    std::string out;
    int exit_code;
};

std::vector<Case> cases()
{
    // The smallest table that is read at the end of a segment: 1 + 16 + 1 = 18 bytes. A remainder
    // of 17 bytes is ignored even when its table number would be refused.
    const std::string dc1 = huffman_table(0x00, {1}, "A");
    // DC tables may have 16 symbols and AC tables 256; one more is refused. Counts of 1 + 5 + 6 =
    // 12 symbols need 29 bytes, so a segment of 22 is too short. For DQT a remainder below 65
    // bytes is ignored, but a 16-bit table needs 129, so 101 bytes are an error. Table numbers are
    // printed here in decimal, 0x12 as 18, unlike the hexadecimal ID of the trace.
    return {
        {"DHT length field 0", segment_with_length(0xC4, 0, ""), 1,
         "ＤＨＴのパラメタ域が長すぎます(65534)。\n", 3},
        {"DHT length field 1", segment_with_length(0xC4, 1, ""), 1,
         "ＤＨＴのパラメタ域が長すぎます(65535)。\n", 3},
        {"DHT of 4097 parameter bytes", segment_with_length(0xC4, 4099, ""), 1,
         "ＤＨＴのパラメタ域が長すぎます(4097)。\n", 3},
        {"DHT without parameters", segment(0xC4, ""), 3, "SOI :\nDHT : length=0\n" + no_picture, kReturned},
        {"DC table 2", segment(0xC4, huffman_table(0x02, {1}, "A")), 1,
         "ＤＣハフマンテーブルの番号(2)が異常です。\n", 3},
        {"AC table 2", segment(0xC4, huffman_table(0x12, {1}, "A")), 1,
         "ＡＣハフマンテーブルの番号(18)が異常です。\n", 3},
        {"class 2", segment(0xC4, huffman_table(0x20, {1}, "A")), 1,
         "ＡＣハフマンテーブルの番号(32)が異常です。\n", 3},
        {"table number checked on the second table", segment(0xC4, dc1 + huffman_table(0x0F, {1}, "A")), 3,
         "SOI :\nDHT : length=36\n    : ID = 0\n    : bits = 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
         "ＤＣハフマンテーブルの番号(15)が異常です。\n",
         3},
        {"a remainder of 17 bytes is ignored", segment(0xC4, dc1 + huffman_table(0x05, {}, "")), 2,
         "SOI :\nDHT : length=35\n" + no_picture, kReturned},
        {"a remainder of 1 byte is ignored", segment(0xC4, dc1 + "\x05"), 2,
         "SOI :\nDHT : length=19\n" + no_picture, kReturned},
        {"a lone table of 17 bytes is ignored", segment(0xC4, huffman_table(0x07, {}, "")), 2,
         "SOI :\nDHT : length=17\n" + no_picture, kReturned},
        {"DC table of 16 symbols", segment(0xC4, huffman_table(0x00, {0, 0, 0, 16}, symbols(16, 0))), 1,
         no_picture, kReturned},
        {"DC table of 17 symbols", segment(0xC4, huffman_table(0x01, {0, 0, 0, 0, 17}, symbols(17, 0))), 1,
         "ハフマンテーブルのシンボル数(17)が多すぎます。\n", 3},
        {"AC table of 256 symbols",
         segment(0xC4, huffman_table(0x10, {0, 0, 0, 0, 0, 0, 0, 255, 1}, symbols(256, 0))), 1, no_picture,
         kReturned},
        {"AC table of 257 symbols",
         segment(0xC4,
                 huffman_table(0x11, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 255}, symbols(257, 0))),
         1, "ハフマンテーブルのシンボル数(257)が多すぎます。\n", 3},
        {"counts claim more symbols than the segment holds",
         segment(0xC4, huffman_table(0x00, {0, 1, 5, 6}, "ABCDE")), 1,
         "ＤＨＴのパラメタ域が短すぎます(22)。\n", 3},
        {"DQT length field 0", segment_with_length(0xDB, 0, ""), 1,
         "ＤＱＴのパラメタ域が長すぎます(65534)。\n", 3},
        {"DQT of 4097 parameter bytes", segment_with_length(0xDB, 4099, ""), 1,
         "ＤＱＴのパラメタ域が長すぎます(4097)。\n", 3},
        {"quantisation table 4", segment(0xDB, quant_table8(0x04)), 1,
         "量子化テーブルの番号(4)が異常です。\n", 3},
        {"precision 2", segment(0xDB, quant_table8(0x20)), 1, "量子化テーブルの精度(2)が異常です。\n", 3},
        {"number checked before precision", segment(0xDB, quant_table8(0x24)), 1,
         "量子化テーブルの番号(4)が異常です。\n", 3},
        {"a remainder of 64 bytes is ignored",
         segment(0xDB, quant_table8(0) + std::string(1, 4) + std::string(63, 1)), 2,
         "SOI :\nDQT : length=129\n" + no_picture, kReturned},
        {"16-bit table cut short", segment(0xDB, std::string(1, 0x10) + std::string(100, 1)), 1,
         "ＤＱＴのパラメタ域が短すぎます(101)。\n", 3},
        {"16-bit table of exactly 129 bytes", segment(0xDB, std::string(1, 0x13) + std::string(128, 1)), 1,
         no_picture, kReturned},
        {"DQT without parameters", segment(0xDB, ""), 2, "SOI :\nDQT : length=0\n" + no_picture, kReturned},
    };
}

} // namespace

TEST(Tables, TableOfCases)
{
    for (const Case& c : cases()) {
        // The full output is compared, so a table that is accepted at level 1 must leave nothing
        // but the no-picture message.
        Outcome r = run_on_file(soi + c.after_soi + eoi, read_jpeg, c.detail);
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
    }
}

// T.81 annex C on table K.3: the codes 00, 010 to 110, 1110, 11110, ...
TEST(Huffman, CanonicalCodesOfTheLuminanceDcTable)
{
    run_on_file(segment(0xC4, standard_table(0x00)) + eoi, [] {
        // Stores the table and runs on to EOI; without a marker behind the DHT this call would hit
        // the end of the file.
        read_marker_segment();
        const HuffmanTable& t = g_state.dc_huffman_tables[0];
        EXPECT_EQ(t.defined, 0xFFFF);
        EXPECT_EQ(t.shortest_length, 2);
        // The first code of a length is the limit of the length before, doubled: one 2-bit code
        // gives (0 + 1) * 2 = 2, five 3-bit codes give (2 + 5) * 2 = 14.
        const uint16_t first_code[17] = {0,   0,    0,    2,    14,   30,    62,    126,  254,
                                         510, 1022, 2044, 4088, 8176, 16352, 32704, 65408};
        // The limit is the first code plus the count, one past the last code. For a length without
        // codes both are equal, so no code falls below the limit.
        const uint16_t code_limit[17] = {0,   0,    1,    7,    15,   31,    63,    127,  255,
                                         511, 1022, 2044, 4088, 8176, 16352, 32704, 65408};
        // Position in symbols of the first code of each length, the running sum of the counts: 0 +
        // 1 = 1 for three bits, 1 + 5 = 6 for four.
        const uint16_t first_index[17] = {0, 0, 0, 1, 6, 7, 8, 9, 10, 11, 12, 12, 12, 12, 12, 12, 12};
        for (int length = 1; length <= 16; ++length) {
            EXPECT_EQ(t.first_code[length], first_code[length]) << length;
            EXPECT_EQ(t.code_limit[length], code_limit[length]) << length;
            EXPECT_EQ(t.first_index[length], first_index[length]) << length;
            // The list of counts starts with length 1 at index 0, while the table is indexed by
            // the length itself.
            EXPECT_EQ(t.code_counts[length], dc_luminance_bits[length - 1]) << length;
        }
        const std::string s = symbols(12, 1);
        const int codes[12] = {0, 2, 3, 4, 5, 6, 14, 30, 62, 126, 254, 510};
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(t.symbols[i], static_cast<uint8_t>(s[i]));
            // The lookup uses the code value without its length. This is unambiguous because
            // values keep growing from one length to the next: after 6 in three bits comes 14 in
            // four.
            EXPECT_EQ(t.symbol_by_code[codes[i]], static_cast<uint8_t>(s[i])) << codes[i];
        }
    });
}

// Table K.5 reaches the top of the 16-bit code space: its 125 codes of 16
// bits run from 65410 to 65534.
TEST(Huffman, LuminanceAcTableFillsTheCodeSpace)
{
    run_on_file(segment(0xC4, standard_table(0x10)) + eoi, [] {
        read_marker_segment();
        const HuffmanTable& t = g_state.ac_huffman_tables[0];
        EXPECT_EQ(t.shortest_length, 2);
        // The limit is 65410 + 125 = 65535, the largest value that 16 unsigned bits hold. The 125
        // symbols of this length start at 162 - 125 = 37.
        EXPECT_EQ(t.first_code[16], 65410);
        EXPECT_EQ(t.code_limit[16], 65535);
        EXPECT_EQ(t.first_index[16], 37);
        EXPECT_EQ(t.first_code[10], 1014);
        EXPECT_EQ(t.code_limit[10], 1019);
        const std::string s = symbols(162, 2);
        // The shorter codes take 23 symbols, so the five 10-bit codes 1014 to 1018 use positions
        // 23 to 27.
        EXPECT_EQ(t.symbol_by_code[1018], static_cast<uint8_t>(s[27])); // the last 10-bit code
        EXPECT_EQ(t.symbols[161], static_cast<uint8_t>(s[161]));
    });
}

TEST(Huffman, FourTablesInOneSegmentOrInFour)
{
    HuffmanTable together[4], apart[4];
    // Copies the tables while the body is still running, so that the second run cannot overwrite
    // the first result.
    auto keep = [](HuffmanTable* out) {
        out[0] = g_state.dc_huffman_tables[0];
        out[1] = g_state.ac_huffman_tables[0];
        out[2] = g_state.dc_huffman_tables[1];
        out[3] = g_state.ac_huffman_tables[1];
    };
    // The tables follow each other without padding, so the reader has to find the start of each
    // one from the counts of the one before.
    const std::string one = segment(0xC4, standard_table(0x00) + standard_table(0x10) + standard_table(0x01) +
                                              standard_table(0x11));
    const std::string four = segment(0xC4, standard_table(0x00)) + segment(0xC4, standard_table(0x10)) +
                             segment(0xC4, standard_table(0x01)) + segment(0xC4, standard_table(0x11));
    Outcome r1 = run_on_file(one + eoi, [&] {
        EXPECT_EQ(read_marker_segment(), 0xD9);
        keep(together);
    });
    Outcome r2 = run_on_file(four + eoi, [&] {
        EXPECT_EQ(read_marker_segment(), 0xD9);
        keep(apart);
    });
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(together[i].defined, 0xFFFF) << i;
        // Compares whole structures, including entries that no code uses, so these must come out
        // equal as well.
        EXPECT_EQ(std::memcmp(&together[i], &apart[i], sizeof(HuffmanTable)), 0) << i;
    }
}

TEST(Huffman, ReportAtLevelThree)
{
    // The first segment holds 29 + 179 + 29 = 237 bytes, the second 179. No SOI line is expected
    // because read_marker_segment is called directly.
    const std::string data =
        segment(0xC4, standard_table(0x00) + standard_table(0x10) + standard_table(0x01)) +
        segment(0xC4, standard_table(0x11)) + eoi;
    Outcome r = run_on_file(
        data, [] { read_marker_segment(); }, 3);
    EXPECT_EQ(r.out, "DHT : length=237\n"
                     "    : ID = 0\n"
                     "    : bits = 0 1 5 1 1 1 1 1 1 0 0 0 0 0 0 0\n"
                     "    : ID = 10\n"
                     "    : bits = 0 2 1 3 3 2 4 3 5 5 4 4 0 0 1 125\n"
                     "    : ID = 1\n"
                     "    : bits = 0 3 1 1 1 1 1 1 1 1 1 0 0 0 0 0\n"
                     "DHT : length=179\n"
                     "    : ID = 11\n"
                     "    : bits = 0 2 1 2 4 4 3 4 7 5 4 4 0 1 2 119\n");
}

TEST(Huffman, EmptyAndLongCodeTables)
{
    // A table without codes, followed by one whose codes all have 16 bits,
    // and one whose 200 codes of 12 bits all have values below 1024.
    std::vector<int> only16(16, 0), only12(16, 0);
    // Index 15 stands for codes of 16 bits, index 11 for codes of 12.
    only16[15] = 3;
    only12[11] = 200;
    // The empty table has only 17 bytes and is still read, as more than that follows it. At the
    // end of a segment the same 17 bytes would be ignored.
    const std::string data = segment(0xC4, huffman_table(0x01, {}, "") + huffman_table(0x00, only16, "XYZ") +
                                               huffman_table(0x11, only12, symbols(200, 5))) +
                             eoi;
    run_on_file(data, [] {
        read_marker_segment();
        const HuffmanTable& empty = g_state.dc_huffman_tables[1];
        EXPECT_EQ(empty.defined, 0xFFFF);
        // With no code at all the shortest length is the maximum of 16, and the table still counts
        // as defined.
        EXPECT_EQ(empty.shortest_length, 16);
        const HuffmanTable& long_codes = g_state.dc_huffman_tables[0];
        EXPECT_EQ(long_codes.shortest_length, 16);
        // With no shorter codes the 16-bit ones start at 0, so X, Y and Z get 0, 1 and 2 and the
        // limit is 3. Small values like these can be looked up directly in spite of their length.
        EXPECT_EQ(long_codes.first_code[16], 0);
        EXPECT_EQ(long_codes.code_limit[16], 3);
        EXPECT_EQ(long_codes.symbol_by_code[2], 'Z');
        const HuffmanTable& twelve = g_state.ac_huffman_tables[1];
        EXPECT_EQ(twelve.shortest_length, 12);
        const std::string s = symbols(200, 5);
        for (int v = 0; v < 200; ++v)
            EXPECT_EQ(twelve.symbol_by_code[v], static_cast<uint8_t>(s[v])) << v;
    });
}

TEST(Huffman, RedefinitionReplacesTheWholeTable)
{
    // The first definition reaches many direct entries; the second, short
    // one must leave no trace of it.
    const std::string second = huffman_table(0x10, {0, 0, 2}, "PQ");
    HuffmanTable after_both, only_second;
    run_on_file(segment(0xC4, standard_table(0x10)) + segment(0xC4, second) + eoi, [&] {
        read_marker_segment();
        after_both = g_state.ac_huffman_tables[0];
    });
    run_on_file(segment(0xC4, second) + eoi, [&] {
        read_marker_segment();
        only_second = g_state.ac_huffman_tables[0];
    });
    // The first table puts its third symbol, 2 * 7 + 2 = 16, at code 4, which the second does not
    // use. Such entries have to be cleared, as do the unused symbols and counts, for the copies to
    // match byte by byte.
    EXPECT_EQ(std::memcmp(&after_both, &only_second, sizeof(HuffmanTable)), 0);
    EXPECT_EQ(after_both.symbol_by_code[1], 'Q');
    EXPECT_EQ(after_both.symbol_by_code[2], 0);
}

// Tables are stored one by one while the segment is read, so a refusal does not undo those before
// it. Table byte 0x13 is refused as 19. The state is read after the program has ended with exit
// code 3, and the last check needs AC table 1 not to be left over from an earlier test.
TEST(Huffman, TablesBeforeARefusedOneStayStored)
{
    Outcome r = run_on_file(segment(0xC4, standard_table(0x01) + huffman_table(0x13, {1}, "A")) + eoi,
                            [] { read_marker_segment(); });
    EXPECT_EQ(r.out, "ＡＣハフマンテーブルの番号(19)が異常です。\n");
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(g_state.dc_huffman_tables[1].defined, 0xFFFF);
    EXPECT_EQ(g_state.ac_huffman_tables[1].defined, 0);
}

TEST(Quant, NaturalToZigzagInvertsTheZigzagWalk)
{
    const std::vector<int> walk = zigzag_walk();
    // Has to be an ASSERT, since the loop below reads 64 entries.
    ASSERT_EQ(walk.size(), 64u);
    // The two tables undo each other: zigzag index 2 is natural position 8, so entry 8 must hold
    // 2.
    for (int k = 0; k < 64; ++k)
        EXPECT_EQ(NATURAL_TO_ZIGZAG[walk[k]], k) << k;
}

TEST(Quant, StepSizesAreKeptTimesSixteen)
{
    std::string sixteen_bit(1, 0x12);
    // Byte 0x12 above means 16-bit steps for table 2. Only indexes 0 and 1 differ from the rest,
    // and they have the same place in natural and in zigzag order, so the checks do not depend on
    // the order in which steps are kept.
    for (int k = 0; k < 64; ++k)
        sixteen_bit += be16(k == 0 ? 4097 : k == 1 ? 1 : 0x0FFF);
    // Tables 0 and 3 share a segment and the 16-bit table comes in its own. Table 1 is not sent
    // and must stay undefined.
    const std::string data = segment(0xDB, quant_table8(0, 1) + std::string(1, 3) + std::string(64, '\xFF')) +
                             segment(0xDB, sixteen_bit) + eoi;
    run_on_file(data, [] {
        read_marker_segment();
        EXPECT_EQ(g_state.quant_tables[0].defined, 0xFFFF);
        EXPECT_EQ(g_state.quant_tables[0].values[63], 16);
        EXPECT_EQ(g_state.quant_tables[3].defined, 0xFFFF);
        EXPECT_EQ(g_state.quant_tables[3].values[0], 255 * 16);
        EXPECT_EQ(g_state.quant_tables[1].defined, 0);
        const QuantTable& t = g_state.quant_tables[2];
        EXPECT_EQ(t.defined, 0xFFFF);
        // 4097 * 16 is 0x10010, of which 16 bits keep 0x0010. By the same rule 0x0FFF becomes
        // 0xFFF0, the largest multiple of 16 that fits.
        EXPECT_EQ(t.values[0], 16); // 4097 loses its top bits
        EXPECT_EQ(t.values[1], 16);
        EXPECT_EQ(t.values[2], 0xFFF0);
    });
}

TEST(Quant, ReportInNaturalOrder)
{
    // T.81 table K.1, given here in natural order and sent in zigzag order.
    const int luminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                               14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                               18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                               49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    const std::vector<int> walk = zigzag_walk();
    // The values are picked in the order of the walk, so the segment starts 16, 11, 12, 14, 12, 10
    // while the report must show the rows as listed above.
    std::string table8(1, 0x00);
    for (int k = 0; k < 64; ++k)
        table8 += static_cast<char>(luminance[walk[k]]);
    // A 16-bit table whose steps of 2048 and above read back as negative.
    std::string table16(1, 0x11);
    // Times 16, 2048 becomes 0x8000, which is -32768 as a signed number and -2048 after division
    // by 16. 4095 becomes 0xFFF0 and reads back as -1, while 2047 gives 32752 and survives.
    // Position 9 is row 1, column 1.
    for (int k = 0; k < 64; ++k)
        table16 += be16(walk[k] == 0 ? 2048 : walk[k] == 9 ? 4095 : walk[k] == 63 ? 2047 : 1);
    Outcome r = run_on_file(
        segment(0xDB, table8 + table16) + eoi, [] { read_marker_segment(); }, 3);
    // The length is 65 + 129 = 194. Values are padded to four columns with no separator, so 2047
    // stands directly behind the 1 before it in the last row.
    EXPECT_EQ(r.out, "DQT : length=194\n"
                     "    : ID = 0 , Prec = 8bits\n"
                     "    :   16  11  10  16  24  40  51  61\n"
                     "    :   12  12  14  19  26  58  60  55\n"
                     "    :   14  13  16  24  40  57  69  56\n"
                     "    :   14  17  22  29  51  87  80  62\n"
                     "    :   18  22  37  56  68 109 103  77\n"
                     "    :   24  35  55  64  81 104 113  92\n"
                     "    :   49  64  78  87 103 121 120 101\n"
                     "    :   72  92  95  98 112 100 103  99\n"
                     "    : ID = 1 , Prec = 16bits\n"
                     "    : -2048   1   1   1   1   1   1   1\n"
                     "    :    1  -1   1   1   1   1   1   1\n"
                     "    :    1   1   1   1   1   1   1   1\n"
                     "    :    1   1   1   1   1   1   1   1\n"
                     "    :    1   1   1   1   1   1   1   1\n"
                     "    :    1   1   1   1   1   1   1   1\n"
                     "    :    1   1   1   1   1   1   1   1\n"
                     "    :    1   1   1   1   1   1   12047\n");
}
