// Entropy decoding on streams written bit by bit: the bit reader and its
// byte accounting, symbol decoding over every code length, the block
// shortcuts, restart markers, and corrupt data.
#include <gtest/gtest.h>

#include <random>

#include "core/byte_input.h"
#include "decoder/entropy.h"
#include "decoder/idct.h"
#include "decoder/quant_tables.h"
#include "tests/decoder/jpeg_fixture.h"

using namespace fixture;

namespace {

const int16_t* block(int component, int h, int v)
{
    return g_state.mcu.blocks[component][4 * h + v];
}

bool all_equal(const int16_t* b, int16_t value)
{
    for (int i = 0; i < 64; ++i)
        if (b[i] != value)
            return false;
    return true;
}

class Entropy : public testing::Test {
  protected:
    void SetUp() override { reset_state(); }
};

TEST_F(Entropy, BitsComeMostSignificantFirstAndBytesOnlyAsNeeded)
{
    struct Case {
        uint16_t held, held_count, n;
        uint16_t value, count_after;
        int bytes_taken;
    };
    // Stream AB CD EF.
    const Case cases[] = {
        {0, 0, 1, 1, 7, 1},         // one byte for one bit
        {0, 0, 8, 0xAB, 0, 1},      // exactly one byte
        {0, 0, 12, 0xABC, 4, 2},    // two bytes
        {0, 0, 16, 0xABCD, 0, 2},   // two bytes, nothing left over
        {0x5, 3, 4, 0xB, 7, 1},     // 101 + 1 of 0xAB: one byte, since 3 + 8 >= 4
        {0x5, 3, 11, 0x5AB, 0, 1},  // 101 + 10101011
        {0x5, 3, 12, 0xB57, 7, 2},  // 101 + 10101011 + 1 of 0xCD: two bytes
        {0x7F, 7, 16, 0xFF57, 7, 2} // 1111111 + AB + CD: 23 bits held
    };
    for (const Case& c : cases) {
        reset_state();
        feed({0xAB, 0xCD, 0xEF});
        g_state.bits.bit_buffer = c.held;
        g_state.bits.bit_count = c.held_count;
        begin_entropy_data();
        uint16_t value = get_bits(c.n);
        finish_entropy_data();
        EXPECT_EQ(value, c.value) << "n " << c.n << " held " << c.held_count;
        EXPECT_EQ(g_state.bits.bit_count, c.count_after) << "n " << c.n;
        EXPECT_EQ(input_left(), 3 - c.bytes_taken) << "n " << c.n;
    }
}

TEST_F(Entropy, StuffedFfGivesEightOneBitsAndNothingElse)
{
    feed({0xFF, 0x00, 0x12});
    EXPECT_EQ(get_bits(8), 0xFF);
    EXPECT_EQ(input_left(), 1);
    EXPECT_EQ(get_bits(8), 0x12);
    EXPECT_EQ(input_left(), 0);
}

TEST_F(Entropy, MarkerInsideTheDataStops)
{
    Outcome o = run_program([] {
        feed({0x12, 0xFF, 0xD9});
        get_bits(8);
        get_bits(8);
    });
    EXPECT_EQ(o.exit_code, 3);
    EXPECT_EQ(o.console, "データ中にマーカー(D9)が現れました。\n");
}

TEST_F(Entropy, EverySymbolOfTheStandardTablesDecodes)
{
    // Codes of 2 to 16 bits; the long ones lie above 1024 and go through
    // the index arithmetic.
    for (const HuffmanDefinition* definition :
         {&dc_luminance, &dc_chrominance, &ac_luminance, &ac_chrominance}) {
        reset_state();
        HuffmanTable table;
        build_table(table, *definition);
        BitWriter w;
        for (uint8_t s : definition->values)
            w.symbol(*definition, s);
        for (auto it = definition->values.rbegin(); it != definition->values.rend(); ++it)
            w.symbol(*definition, *it);
        w.raw({0xFF, 0xD9});
        feed(w.bytes());
        for (uint8_t s : definition->values)
            ASSERT_EQ(huffman_decode(table), s);
        for (auto it = definition->values.rbegin(); it != definition->values.rend(); ++it)
            ASSERT_EQ(huffman_decode(table), *it);
        EXPECT_EQ(input_left(), 2);
    }
}

TEST_F(Entropy, ACodeThatNoLengthCompletesYieldsSymbolZero)
{
    // The luminance DC table's codes end at 111111110 (9 bits): sixteen
    // one bits are no code at all.
    HuffmanTable table;
    build_table(table, dc_luminance);
    feed({0xFF, 0x00, 0xFF, 0x00, 0x40});
    EXPECT_EQ(huffman_decode(table), 0);
    // A table with no codes at all behaves the same.
    HuffmanTable empty;
    build_table(empty, HuffmanDefinition{{0}, {}});
    EXPECT_EQ(empty.shortest_length, 16);
    feed({0x12, 0x34, 0x56});
    EXPECT_EQ(huffman_decode(empty), 0);
}

TEST_F(Entropy, DcOnlyBlockIsTheDcOverEight)
{
    // DC -3 with step 5 (stored as 80): -240, and -30 everywhere.
    set_up_frame(8, 8, {{1, 1}}, 5);
    BitWriter w;
    w.dc(dc_luminance, -3);
    w.eob(ac_luminance);
    w.raw({0xFF, 0xD9});
    feed(w.bytes());
    decode_mcu();
    EXPECT_TRUE(all_equal(block(0, 0, 0), -30));
    EXPECT_EQ(g_state.frame.components[0].dc_predictor, -3);
    EXPECT_EQ(input_left(), 2);
}

TEST_F(Entropy, BlockEndingsChooseTheirTransform)
{
    // Symbols of a small AC table: 0x00 EOB, 0x30 (run 3, size 0), ZRL,
    // 0x01, 0xF1 (run 15, size 1), 0x11, 0x02, 0x15.
    const HuffmanDefinition ac = {{0, 0, 8}, {0x00, 0x30, 0xF0, 0x01, 0xF1, 0x11, 0x02, 0x15}};
    set_up_frame(8, 8, {{1, 1}});
    build_table(g_state.ac_huffman_tables[0], ac);

    struct Case {
        const char* name;
        std::function<void(BitWriter&)> write;
        std::function<void(int16_t*)> expected; // from the coefficient block
    };
    auto coefficients = [](std::vector<std::pair<int, int16_t>> at) {
        return [at](int16_t* b) {
            std::fill(b, b + 64, 0);
            for (auto [natural, value] : at)
                b[natural] = value;
            idct_block(b);
        };
    };
    const Case cases[] = {
        {"run 3 size 0 ends like EOB",
         [&](BitWriter& w) {
             w.dc(dc_luminance, 1);
             w.symbol(ac, 0x30);
         },
         [](int16_t* b) { std::fill(b, b + 64, 2); }},
        {"DC, ZRL, EOB runs the full transform",
         [&](BitWriter& w) {
             w.dc(dc_luminance, 1);
             w.symbol(ac, 0xF0);
             w.eob(ac);
         },
         [](int16_t* b) { std::fill(b, b + 64, 1); }},
        {"DC and first AC",
         [&](BitWriter& w) {
             w.dc(dc_luminance, 10);
             w.ac(ac, 0, 1);
             w.eob(ac);
         },
         coefficients({{0, 160}, {1, 16}})},
        {"runs place coefficients in zigzag order",
         [&](BitWriter& w) {
             w.dc(dc_luminance, -2);
             w.ac(ac, 1, 1);  // zigzag 2: row 1, column 0
             w.ac(ac, 0, -3); // zigzag 3: row 2, column 0
             w.ac(ac, 1, 17); // zigzag 5: row 0, column 2
             w.eob(ac);
         },
         coefficients({{0, -32}, {8, 16}, {16, -48}, {2, 272}})},
        {"a coefficient at zigzag 63 ends the block without EOB",
         [&](BitWriter& w) {
             w.dc(dc_luminance, 0);
             for (int i = 0; i < 3; ++i)
                 w.symbol(ac, 0xF0); // k = 49
             for (int k = 49; k < 63; ++k)
                 w.ac(ac, 0, 1);
             w.ac(ac, 0, -1); // zigzag 63
         },
         [](int16_t* b) {
             std::fill(b, b + 64, 0);
             for (int k = 49; k < 63; ++k)
                 b[ZIGZAG_TO_NATURAL[k]] = 16;
             b[63] = -16;
             idct_block(b);
         }},
    };
    for (const Case& c : cases) {
        g_state.frame.components[0].dc_predictor = 0;
        BitWriter w;
        c.write(w);
        w.dc(dc_luminance, 0); // a second block keeps the stream in step
        w.eob(ac);
        w.raw({0xFF, 0xD9});
        feed(w.bytes());
        decode_mcu();
        int16_t want[64];
        c.expected(want);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(block(0, 0, 0)[i], want[i]) << c.name << " position " << i;
        int16_t dc_after = g_state.frame.components[0].dc_predictor;
        decode_mcu();
        EXPECT_TRUE(all_equal(block(0, 0, 0), static_cast<int16_t>(dc_after * 16 >> 3))) << c.name;
        EXPECT_EQ(input_left(), 2) << c.name;
    }
}

TEST_F(Entropy, DequantisationUsesTheStepOfEachZigzagIndex)
{
    set_up_frame(8, 8, {{1, 1}});
    QuantTable& q = g_state.quant_tables[0];
    for (int k = 0; k < 64; ++k)
        q.values[k] = static_cast<uint16_t>((k + 1) << 4);
    // 16-bit steps keep only the low 16 bits of the product.
    q.values[4] = static_cast<uint16_t>(4000 << 4);
    BitWriter w;
    w.dc(dc_luminance, 3);      // 3 x 16
    w.ac(ac_luminance, 0, 5);   // zigzag 1 (natural 1): 5 x 32
    w.ac(ac_luminance, 2, 9);   // zigzag 4 (natural 9): 9 x 64000, wraps
    w.ac(ac_luminance, 15, -1); // zigzag 20 (natural 40): -1 x 336
    w.eob(ac_luminance);
    w.raw({0xFF, 0xD9});
    feed(w.bytes());
    decode_mcu();
    int16_t want[64] = {};
    want[0] = 48;
    want[1] = 160;
    want[9] = static_cast<int16_t>(9 * 64000);
    want[40] = -336;
    idct_block(want);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(block(0, 0, 0)[i], want[i]) << i;
}

TEST_F(Entropy, BlocksOfAnMcuInTheirOrder)
{
    // 4:2:0: Y blocks (0,0), (1,0), (0,1), (1,1), then Cb, then Cr.
    set_up_frame(16, 16, {{2, 2}, {1, 1}, {1, 1}});
    BitWriter w;
    for (int i = 1; i <= 4; ++i) {
        w.dc(dc_luminance, 1);
        w.eob(ac_luminance);
    }
    w.dc(dc_chrominance, -5);
    w.eob(ac_chrominance);
    w.dc(dc_chrominance, 7);
    w.eob(ac_chrominance);
    w.raw({0xFF, 0xD9});
    feed(w.bytes());
    decode_mcu();
    EXPECT_TRUE(all_equal(block(0, 0, 0), 2));
    EXPECT_TRUE(all_equal(block(0, 1, 0), 4));
    EXPECT_TRUE(all_equal(block(0, 0, 1), 6));
    EXPECT_TRUE(all_equal(block(0, 1, 1), 8));
    EXPECT_TRUE(all_equal(block(1, 0, 0), -10));
    EXPECT_TRUE(all_equal(block(2, 0, 0), 14));
    EXPECT_EQ(input_left(), 2);
}

TEST_F(Entropy, DcPredictorWrapsIn16Bits)
{
    set_up_frame(8, 8, {{1, 1}});
    g_state.frame.components[0].dc_predictor = 32000;
    BitWriter w;
    w.dc(dc_luminance, 2000);
    w.eob(ac_luminance);
    w.raw({0xFF, 0xD9});
    feed(w.bytes());
    decode_mcu();
    EXPECT_EQ(g_state.frame.components[0].dc_predictor, -31536);
    EXPECT_TRUE(all_equal(block(0, 0, 0), static_cast<int16_t>(static_cast<int16_t>(-31536 * 16) >> 3)));
}

TEST_F(Entropy, MonochromeDecoderSkipsTheOtherComponents)
{
    set_up_frame(16, 8, {{2, 1}, {1, 1}, {1, 1}});
    g_state.frame.components[1].dc_predictor = 7;
    g_state.frame.components[2].dc_predictor = -7;
    for (auto& v : g_state.mcu.blocks[1][0])
        v = 1234;
    BitWriter w;
    for (int mcu = 0; mcu < 2; ++mcu) {
        w.dc(dc_luminance, 3);
        w.ac(ac_luminance, 0, 1);
        w.ac(ac_luminance, 14, -9);
        w.eob(ac_luminance);
        w.dc(dc_luminance, -1);
        w.eob(ac_luminance);
        for (int c = 0; c < 2; ++c) {
            w.dc(dc_chrominance, 100);
            w.ac(ac_chrominance, 3, 50);
            w.symbol(ac_chrominance, 0xF0);
            w.ac(ac_chrominance, 15, -2); // k = 1 + 4 + 16 + 16 = 37
            w.eob(ac_chrominance);
        }
    }
    w.raw({0xFF, 0xD9});
    feed(w.bytes());
    decode_mcu_mono();
    EXPECT_EQ(g_state.frame.components[0].dc_predictor, 2);
    decode_mcu_mono();
    EXPECT_EQ(g_state.frame.components[0].dc_predictor, 4);
    EXPECT_TRUE(all_equal(block(0, 1, 0), 8)); // predictor 4, DC only
    EXPECT_EQ(g_state.frame.components[1].dc_predictor, 7);
    EXPECT_EQ(g_state.frame.components[2].dc_predictor, -7);
    EXPECT_TRUE(all_equal(block(1, 0, 0), 1234));
    EXPECT_EQ(input_left(), 2);
}

TEST_F(Entropy, DcOnlyDecoderKeepsTheMeanAndStepsOverTheAcData)
{
    set_up_frame(16, 8, {{2, 1}, {1, 1}, {1, 1}}, 5);
    BitWriter w;
    w.dc(dc_luminance, -3);
    w.ac(ac_luminance, 0, 40);
    w.ac(ac_luminance, 5, -1);
    w.eob(ac_luminance);
    w.dc(dc_luminance, 2);
    for (int i = 0; i < 63; ++i)
        w.ac(ac_luminance, 0, 1); // all 63 coded, no EOB
    w.dc(dc_chrominance, -1);
    w.eob(ac_chrominance);
    w.dc(dc_chrominance, 1);
    w.eob(ac_chrominance);
    w.raw({0xFF, 0xD9});
    feed(w.bytes());
    decode_mcu_dc_only();
    EXPECT_EQ(block(0, 0, 0)[0], -30); // -3 x 80 / 8
    EXPECT_EQ(block(0, 1, 0)[0], -10); // -1 x 80 / 8
    EXPECT_EQ(block(1, 0, 0)[0], -10);
    EXPECT_EQ(block(2, 0, 0)[0], 10);
    EXPECT_EQ(input_left(), 2);
}

TEST_F(Entropy, ByteAccountingLeavesTheMarkerUnread)
{
    // The last MCU's fill bits stay in the bit buffer; the marker after
    // the data is the next byte of the input.
    set_up_frame(8, 8, {{1, 1}});
    BitWriter w;
    w.dc(dc_luminance, 1); // 011 1
    w.eob(ac_luminance);   // 1010, then fill 1
    w.raw({0xFF, 0xD9, 0x00});
    feed(w.bytes());
    begin_entropy_data();
    decode_mcu();
    finish_entropy_data();
    EXPECT_EQ(input_left(), 3);
    EXPECT_EQ(g_state.input.data[g_state.input.position], 0xFF);
}

// Stuffed FFs that the window took ahead of need go back to the input whole,
// FF and 00 both; after a scan header that ends in FF, a first data byte of
// 00 is not taken for the stuffing of that FF.
TEST_F(Entropy, StuffedBytesTakenAheadGoBackWhole)
{
    set_up_frame(8, 8, {{1, 1}});
    BitWriter w;
    w.dc(dc_luminance, 1); // 011 1
    w.eob(ac_luminance);   // 1010: one whole byte
    w.raw({0xFF, 0x00, 0xFF, 0x00, 0x12, 0xFF, 0x00, 0xFF, 0xD9});
    feed(w.bytes());
    begin_entropy_data();
    decode_mcu();
    EXPECT_EQ(g_state.bits.window_bits, 32); // FF FF 12 FF taken ahead
    finish_entropy_data();
    EXPECT_EQ(input_left(), 9);
    EXPECT_EQ(g_state.input.data[g_state.input.position], 0xFF);
    EXPECT_EQ(g_state.bits.bit_count, 0);

    reset_state();
    set_up_frame(8, 8, {{1, 1}});
    feed({0xFF, 0x00, 0x00, 0x12, 0xFF, 0xD9});
    read_byte();                    // the header's last byte
    g_state.bits.bit_buffer = 0x14; // 00 1010 0: DC difference 0, EOB, one bit over
    g_state.bits.bit_count = 7;
    begin_entropy_data();
    decode_mcu();
    finish_entropy_data();
    EXPECT_EQ(input_left(), 5);
    EXPECT_EQ(g_state.input.position, 1);
    EXPECT_EQ(g_state.bits.bit_count, 1);
}

// A stream of `mcus` one-block MCUs with restart markers after every
// `interval` of them, each MCU's DC difference being `difference`.
std::vector<uint8_t> restart_stream(int mcus, int interval, int difference,
                                    std::initializer_list<uint8_t> before_marker = {})
{
    BitWriter w;
    int marker = 0;
    for (int i = 0; i < mcus; ++i) {
        if (interval != 0 && i != 0 && i % interval == 0) {
            w.pad();
            for (uint8_t b : before_marker)
                w.raw({b});
            w.raw({0xFF, static_cast<uint8_t>(0xD0 + marker)});
            marker = (marker + 1) & 7;
        }
        w.dc(dc_luminance, difference);
        w.eob(ac_luminance);
    }
    w.raw({0xFF, 0xD9});
    return w.bytes();
}

TEST_F(Entropy, RestartMarkersResetThePredictors)
{
    struct Case {
        const char* name;
        int mcus, interval;
        std::vector<uint8_t> stream;
    };
    std::vector<uint8_t> all_rst0 = restart_stream(4, 1, 5);
    for (size_t i = 0; i + 1 < all_rst0.size(); ++i)
        if (all_rst0[i] == 0xFF && all_rst0[i + 1] >= 0xD0 && all_rst0[i + 1] <= 0xD7)
            all_rst0[i + 1] = 0xD0;
    const Case cases[] = {
        {"interval 1", 6, 1, restart_stream(6, 1, 5)},
        {"interval 2", 7, 2, restart_stream(7, 2, 5)},
        {"RST0 each time", 4, 1, all_rst0},
        {"fill bytes and stray bytes before the marker", 5, 2,
         restart_stream(5, 2, 5, {0x12, 0x00, 0xFF, 0xFF})},
    };
    for (const Case& c : cases) {
        reset_state();
        set_up_frame(8 * c.mcus, 8, {{1, 1}});
        g_state.restart_interval = static_cast<uint16_t>(c.interval);
        g_state.restart_countdown = static_cast<uint16_t>(c.interval);
        feed(c.stream);
        begin_entropy_data();
        for (int i = 0; i < c.mcus; ++i) {
            decode_mcu();
            int expected = 5 * (i % c.interval + 1);
            ASSERT_EQ(g_state.frame.components[0].dc_predictor, expected) << c.name << " MCU " << i;
        }
        finish_entropy_data();
        EXPECT_EQ(input_left(), 2) << c.name;
    }
}

// On two cores the predictors are kept apart from the frame header while
// the scan is decoded: the header is not written, a restart resets the
// copies, and the end of the scan puts them back.
TEST_F(Entropy, PredictorsKeptApartComeBackAtTheEndOfTheScan)
{
    set_up_frame(8 * 7, 8, {{1, 1}});
    g_state.restart_interval = 2;
    g_state.restart_countdown = 2;
    feed(restart_stream(7, 2, 5));
    begin_entropy_data();
    keep_dc_predictors_apart();
    for (int i = 0; i < 7; ++i) {
        decode_mcu();
        ASSERT_EQ(g_state.second_core.dc_predictors[0], 5 * (i % 2 + 1)) << "MCU " << i;
        ASSERT_EQ(g_state.frame.components[0].dc_predictor, 0) << "MCU " << i;
    }
    finish_entropy_data();
    EXPECT_EQ(g_state.frame.components[0].dc_predictor, 5);
    EXPECT_EQ(input_left(), 2);
}

TEST_F(Entropy, RestartReportsRunOnInOneLine)
{
    Outcome o = run_program([] {
        set_up_frame(32, 8, {{1, 1}});
        g_state.settings.detail_level = 5;
        g_state.restart_interval = 1;
        g_state.restart_countdown = 1;
        feed(restart_stream(4, 1, 1));
        begin_entropy_data();
        for (int i = 0; i < 4; ++i)
            decode_mcu();
        finish_entropy_data();
    });
    EXPECT_EQ(o.exit_code, -1);
    EXPECT_EQ(o.console, "RST0: RST1: RST2: ");
}

TEST_F(Entropy, RestartPointWithoutRstStops)
{
    struct Case {
        std::vector<uint8_t> after_first_mcu;
        const char* message;
    };
    const Case cases[] = {
        {{0xFF, 0xD9}, "データ中に予期しないマーカー(D9)が現れました。\n"},
        {{0x00, 0xFF, 0xFF, 0xC4}, "データ中に予期しないマーカー(C4)が現れました。\n"},
    };
    for (const Case& c : cases) {
        Outcome o = run_program([&] {
            set_up_frame(16, 8, {{1, 1}});
            g_state.restart_interval = 1;
            g_state.restart_countdown = 1;
            BitWriter w;
            w.dc(dc_luminance, 1);
            w.eob(ac_luminance);
            w.pad();
            std::vector<uint8_t> stream = w.bytes();
            stream.insert(stream.end(), c.after_first_mcu.begin(), c.after_first_mcu.end());
            feed(stream);
            begin_entropy_data();
            decode_mcu();
            decode_mcu();
        });
        EXPECT_EQ(o.exit_code, 3);
        EXPECT_EQ(o.console, c.message);
    }
}

TEST_F(Entropy, EveryRestartIntervalUpTo65535KeepsItsMeaning)
{
    // MCUs of two bits (a 1-bit DC code and a 1-bit EOB), so that long
    // intervals stay small; the stream is fed in pieces as DOS would.
    const HuffmanDefinition dc = {{1}, {0}};
    const HuffmanDefinition ac = {{1}, {0}};
    for (int interval : {1, 3, 32767, 32768, 65535}) {
        reset_state();
        set_up_frame(8, 8, {{1, 1}});
        build_table(g_state.dc_huffman_tables[0], dc);
        build_table(g_state.ac_huffman_tables[0], ac);
        int mcus = 2 * interval + 3;
        BitWriter w;
        std::vector<size_t> marker_ends;
        for (int i = 0; i < mcus; ++i) {
            if (i != 0 && i % interval == 0) {
                w.raw({0xFF, static_cast<uint8_t>(0xD0 + (i / interval - 1) % 8)});
                marker_ends.push_back(w.bytes().size());
            }
            w.bits(0, 2);
        }
        w.raw({0xFF, 0xD9});
        std::vector<uint8_t> stream = w.bytes();

        Outcome o = run_program([&] {
            g_state.settings.detail_level = 5;
            g_state.restart_interval = static_cast<uint16_t>(interval);
            g_state.restart_countdown = static_cast<uint16_t>(interval);
            Feeder feeder(stream, 0);
            begin_entropy_data();
            for (int i = 0; i < mcus; ++i) {
                feeder.top_up();
                decode_mcu();
                if (i == interval - 1) {
                    // The first marker is due now and not yet read.
                    finish_entropy_data();
                    ASSERT_EQ(feeder.consumed(), marker_ends[0] - 2);
                    begin_entropy_data();
                }
                if (i == interval) {
                    finish_entropy_data();
                    ASSERT_EQ(feeder.consumed(), marker_ends[0] + 1);
                    begin_entropy_data();
                }
            }
            finish_entropy_data();
            ASSERT_EQ(feeder.consumed(), stream.size() - 2);
        });
        EXPECT_EQ(o.exit_code, -1) << interval << ": " << o.console;
        std::string reports;
        for (size_t m = 0; m < marker_ends.size(); ++m)
            reports += "RST" + std::to_string(m % 8) + ": ";
        EXPECT_EQ(o.console, reports) << interval;
    }
}

TEST_F(Entropy, CorruptDataStaysInsideTablesAndBlocks)
{
    // A DC size category above 16 (a corrupt table) counts as 0; size 16
    // reads 16 bits with no offset.
    {
        const HuffmanDefinition dc = {{0, 3}, {17, 16, 0}};
        set_up_frame(8, 8, {{1, 1}});
        build_table(g_state.dc_huffman_tables[0], dc);
        BitWriter w;
        w.symbol(dc, 17);
        w.eob(ac_luminance);
        w.symbol(dc, 16);
        w.bits(0x0003, 16);
        w.eob(ac_luminance);
        w.raw({0xFF, 0xD9});
        feed(w.bytes());
        decode_mcu();
        EXPECT_EQ(g_state.frame.components[0].dc_predictor, 0);
        decode_mcu();
        EXPECT_EQ(g_state.frame.components[0].dc_predictor, 3);
        EXPECT_EQ(input_left(), 2);
    }
    // A run that carries k past 63 puts the coefficient at the last
    // position and ends the block; the next block is read in step.
    {
        reset_state();
        set_up_frame(8, 8, {{1, 1}});
        BitWriter w;
        w.dc(dc_luminance, 0);
        for (int i = 0; i < 3; ++i)
            w.symbol(ac_luminance, 0xF0); // k = 49
        w.ac(ac_luminance, 15, 1);        // k would be 64
        w.dc(dc_luminance, 4);
        w.eob(ac_luminance);
        w.raw({0xFF, 0xD9});
        feed(w.bytes());
        decode_mcu();
        int16_t want[64] = {};
        want[63] = 16;
        idct_block(want);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(block(0, 0, 0)[i], want[i]) << i;
        decode_mcu();
        EXPECT_TRUE(all_equal(block(0, 0, 0), 8));
        EXPECT_EQ(input_left(), 2);
    }
    // Random data through random and over-subscribed tables: every MCU
    // either decodes or meets a marker; nothing outside a table or a
    // block is touched (run under the sanitizers to see it).
    std::mt19937 random(17);
    for (int round = 0; round < 200; ++round) {
        Outcome o = run_program([&] {
            reset_state();
            set_up_frame(32, 32, {{2, 2}, {1, 1}, {1, 1}});
            HuffmanDefinition dc{}, ac{};
            for (int i = 0; i < 16; ++i) {
                dc.bits[i] = static_cast<uint8_t>(random() % 4);
                ac.bits[i] = static_cast<uint8_t>(random() % 24);
            }
            int dc_count = 0, ac_count = 0;
            for (int i = 0; i < 16; ++i) {
                dc_count += dc.bits[i];
                ac_count += ac.bits[i];
            }
            for (int i = 0; i < dc_count; ++i)
                dc.values.push_back(static_cast<uint8_t>(random() % 24));
            for (int i = 0; i < ac_count && i < 256; ++i)
                ac.values.push_back(static_cast<uint8_t>(random()));
            build_table(g_state.dc_huffman_tables[0], dc);
            build_table(g_state.ac_huffman_tables[0], ac);
            g_state.restart_interval = static_cast<uint16_t>(random() % 3);
            g_state.restart_countdown = g_state.restart_interval;
            std::vector<uint8_t> bytes(8000);
            for (auto& b : bytes)
                b = static_cast<uint8_t>(random() % 5 == 0 ? 0xFF : random());
            bytes.push_back(0xFF);
            bytes.push_back(0xD9);
            feed(bytes);
            begin_entropy_data();
            for (int i = 0; i < 4; ++i) {
                switch (round % 3) {
                case 0:
                    decode_mcu();
                    break;
                case 1:
                    decode_mcu_mono();
                    break;
                default:
                    decode_mcu_dc_only();
                    break;
                }
            }
        });
        EXPECT_TRUE(o.exit_code == -1 || o.exit_code == 3) << o.exit_code;
    }
}

// Stepping over an MCU (several coefficients at a time where it can) must
// read exactly the bits that decoding it reads, and leave the predictors as
// decoding leaves them: after every MCU, over the standard tables, tables
// of short codes (long chains, runs of ZRL, runs that carry k past 63) and
// random, over-subscribed ones, with random data.
TEST_F(Entropy, SteppingOverAnMcuReadsWhatDecodingItReads)
{
    std::mt19937 random(5);
    for (int round = 0; round < 150; ++round) {
        HuffmanDefinition dc = dc_luminance, ac = ac_luminance;
        if (round % 3 == 1) {
            // Every symbol in 1 to 4 bits: ZRL, EOB, runs of 14 and 15 and
            // small magnitudes.
            ac = {{1, 1, 2, 4}, {0xF0, 0x01, 0x00, 0xE1, 0xF1, 0x02, 0x11, 0x12, 0x31}};
        } else if (round % 3 == 2) {
            for (int i = 0; i < 16; ++i)
                ac.bits[i] = static_cast<uint8_t>(random() % 24);
            ac.values.clear();
            int count = 0;
            for (int i = 0; i < 16; ++i)
                count += ac.bits[i];
            for (int i = 0; i < count && i < 256; ++i)
                ac.values.push_back(static_cast<uint8_t>(random()));
        }
        // Stuffed FF bytes, and now and then a marker where data is due.
        std::vector<uint8_t> bytes;
        while (bytes.size() < 3000) {
            bytes.push_back(static_cast<uint8_t>(random() % 64 == 0 ? 0xFF : random() % 255));
            if (bytes.back() == 0xFF)
                bytes.push_back(random() % 64 == 0 ? 0xD0 : 0x00);
        }
        bytes.push_back(0xFF);
        bytes.push_back(0xD9);
        // Now and then a restart interval (random data meets its first
        // restart point without a marker).
        const uint16_t interval = static_cast<uint16_t>(round % 8 == 0 ? 1 + random() % 3 : 0);
        auto trace = [&](bool step_over) {
            std::vector<std::vector<int>> after;
            Outcome o = run_program([&] {
                reset_state();
                // Now and then one component of one block an MCU.
                if (round % 5 == 4)
                    set_up_frame(64, 64, {{1, 1}});
                else
                    set_up_frame(64, 64, {{2, 2}, {1, 1}, {1, 1}});
                build_table(g_state.dc_huffman_tables[0], dc);
                build_table(g_state.ac_huffman_tables[0], ac);
                g_state.restart_interval = interval;
                g_state.restart_countdown = interval;
                feed(bytes);
                begin_entropy_data();
                for (int m = 0; m < 200; ++m) {
                    step_over ? skip_mcu() : decode_mcu();
                    const auto& c = g_state.frame.components;
                    after.push_back({input_left(), g_state.bits.window_bits, c[0].dc_predictor,
                                     c[1].dc_predictor, c[2].dc_predictor, g_state.restart_countdown});
                }
            });
            after.push_back({o.exit_code});
            return after;
        };
        auto decoded = trace(false);
        ASSERT_EQ(trace(true), decoded) << "round " << round << ", " << decoded.size() - 1 << " MCUs";
    }
}

} // namespace

namespace {

TEST(Zigzag, IsTheInverseOfTheQuantisationReportsTable)
{
    EXPECT_EQ(ZIGZAG_TO_NATURAL[2], 8);
    EXPECT_EQ(ZIGZAG_TO_NATURAL[3], 16);
    EXPECT_EQ(ZIGZAG_TO_NATURAL[5], 2);
    EXPECT_EQ(ZIGZAG_TO_NATURAL[63], 63);
    for (int k = 0; k < 64; ++k)
        EXPECT_EQ(NATURAL_TO_ZIGZAG[ZIGZAG_TO_NATURAL[k]], k);
}

TEST(ExtensionTables, FollowTheirRules)
{
    for (int n = 0; n <= 16; ++n) {
        EXPECT_EQ(BIT_MASK[n], (1u << n) - 1);
        EXPECT_EQ(EXTEND_THRESHOLD[n], n == 0 ? 0u : 1u << (n - 1));
        EXPECT_EQ(EXTEND_OFFSET[n], n == 0 || n == 16 ? 0 : 1 - (1 << n));
    }
}

} // namespace
