// The program's entropy decoder and inverse DCT against the plain golden
// model, on valid streams with restarts where they are due and on corrupt
// streams through corrupt tables: every block, every predictor, the bytes
// taken and the bits left, and every stop with its message, must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "decoder/entropy.h"
#include "decoder/idct.h"
#include "decoder/kernels.h"
#include "tests/decoder/jpeg_fixture.h"
#include "tests/decoder/kernel_choice.h"
#include "tests/decoder/reference_model.h"

using namespace fixture;

namespace {

// Each round of the stream tests builds a random case, decodes it with the program and then with
// the model, and compares the two traces. The builders return a Scenario but also leave the frame
// and the quantisation tables in g_state, so the state is reset before a case is built and not
// between its two runs. Kind picks the same decoding routine on both sides and also decides how
// much of each block is compared. The tests after these leave the streams out and hold the
// transform kernels against the model's transform on random blocks.
enum class Kind { full, mono, dc_only };

// Holds only what g_state does not: the frame and tables that belong to the stream stay there, so
// a Scenario is good until the next reset or the next builder call.
struct Scenario {
    std::vector<uint8_t> stream;
    int mcus = 0;
    Kind kind = Kind::full;
    uint16_t restart_interval = 0;
};

// Each entry lists (h, v) for each component of a frame. With {2,2}, {2,1}, {1,2} an MCU has 4 + 2
// + 2 = 8 blocks, and there the later components have more than one block too.
const std::vector<std::pair<int, int>> samplings[] = {
    {{1, 1}},
    {{2, 2}},
    {{1, 1}, {1, 1}, {1, 1}},
    {{2, 1}, {1, 1}, {1, 1}},
    {{2, 2}, {1, 1}, {1, 1}},
    {{1, 2}, {1, 1}, {1, 1}},
    {{4, 1}, {1, 1}, {1, 1}},
    {{2, 2}, {2, 1}, {1, 2}},
};

// Needs the frame to be set up first, since the number of components is read from it. All four
// tables are filled, and components may come to share one.
void random_quant_tables(std::mt19937& random)
{
    for (int t = 0; t < 4; ++t) {
        QuantTable& q = g_state.quant_tables[t];
        int style = random() % 3;
        for (int k = 0; k < 64; ++k) {
            uint32_t step = style == 0   ? 1 + random() % 40
                            : style == 1 ? 1 + random() % 255
                                         : random() % 65536;
            // Steps are stored times 16: 5 becomes 80. The cast keeps the low 16 bits, so a large
            // step wraps: 5000 x 16 = 80000 is stored as 14464, and 4096 as 0.
            q.values[k] = static_cast<uint16_t>(step << 4);
        }
    }
    for (int i = 0; i < g_state.frame.component_count; ++i)
        g_state.frame.components[i].quant_table = static_cast<uint16_t>(random() % 4);
}

// A frame of 64 x 64 or 512 x 512 pixels: the decoder looks up one or two
// coefficients at a time by the picture's size.
void set_up_random_frame(std::mt19937& random)
{
    const int side = random() % 2 ? 64 : 512;
    set_up_frame(side, side, samplings[random() % std::size(samplings)]);
}

// Blocks as an encoder writes them, with the standard tables, and the
// restart markers where they are due (sometimes after fill bytes).
Scenario valid_scenario(std::mt19937& random)
{
    Scenario s;
    set_up_random_frame(random);
    random_quant_tables(random);
    s.mcus = 1 + random() % 12;
    // 0 to 3, where 0 means a stream with no restart markers.
    s.restart_interval = static_cast<uint16_t>(random() % 4);
    s.kind = static_cast<Kind>(random() % 3);
    BitWriter w;
    int marker = 0;
    for (int m = 0; m < s.mcus; ++m) {
        // A marker goes before MCU m, never before the first or after the last: interval 2 with 5
        // MCUs gives markers before MCU 2 and MCU 4.
        if (s.restart_interval != 0 && m != 0 && m % s.restart_interval == 0) {
            // Markers start on a byte boundary, so the open byte is filled up first.
            w.pad();
            for (int f = random() % 3; f > 0; --f)
                w.raw({0xFF});
            // The marker number runs from 0 to 7 and begins again: the ninth marker is D0 once
            // more.
            w.raw({0xFF, static_cast<uint8_t>(0xD0 + (marker++ & 7))});
        }
        for (int i = 0; i < g_state.frame.component_count; ++i) {
            const HuffmanDefinition& dc = i == 0 ? dc_luminance : dc_chrominance;
            const HuffmanDefinition& ac = i == 0 ? ac_luminance : ac_chrominance;
            const ComponentSpec& c = g_state.frame.components[i];
            for (int b = 0; b < c.h * c.v; ++b) {
                int dc_size = random() % 12;
                // A difference of size s has a magnitude from 2^(s-1) to 2^s - 1, so size 3 gives
                // 4 to 7, with either sign. Size 0 is taken apart because the shift by s - 1 would
                // be negative.
                w.dc(dc, dc_size == 0
                             ? 0
                             : static_cast<int>((1 << (dc_size - 1)) + random() % (1 << (dc_size - 1))) *
                                   (random() % 2 ? 1 : -1));
                int k = 1;
                // The chance in eighths that the block ends at each step. With 0 no EOB is ever
                // drawn, and the block goes on until a coefficient lands on position 63.
                int density = random() % 4;
                while (k < 64) {
                    if (static_cast<int>(random() % 8) < density) {
                        w.eob(ac);
                        break;
                    }
                    int run = random() % 16;
                    // A ZRL skips 16 zeros and must leave room for something after it: allowed at
                    // k = 47, which moves to 63, but not at k = 48.
                    if (random() % 10 == 0 && k + 16 <= 63) {
                        w.symbol(ac, 0xF0);
                        k += 16;
                        continue;
                    }
                    // Keeps the coefficient inside the block: at k = 60 a run of 9 is cut to 3,
                    // the value lands on 63, k becomes 64 and the loop ends with no EOB written,
                    // as none is due.
                    if (k + run > 63)
                        run = 63 - k;
                    int size = 1 + random() % 10;
                    int value = static_cast<int>((1 << (size - 1)) + random() % (1 << (size - 1)));
                    w.ac(ac, run, random() % 2 ? value : -value);
                    k += run + 1;
                }
            }
        }
    }
    w.raw({0xFF, 0xD9});
    s.stream = w.bytes();
    return s;
}

// Random tables (over-subscribed ones and out-of-range sizes included) and
// random bytes with many FF among them.
Scenario corrupt_scenario(std::mt19937& random)
{
    Scenario s;
    set_up_random_frame(random);
    random_quant_tables(random);
    // Tables 0 and 1 are the DC tables, 2 and 3 the AC tables.
    for (int t = 0; t < 4; ++t) {
        HuffmanDefinition definition{};
        int total = 0;
        // Only a flag: 2 selects the prefix-valid counts, and the size of the other value is not
        // used.
        int budget = random() % 2 ? 2 : 1000; // Kraft-valid or anything
        // Codes still free at the current length. Drawing n below it leaves at least one over, and
        // each one left becomes two at the next length: 2 free, 1 used, then (2 - 1) * 2 = 2 free
        // at length 2.
        uint32_t space = 2;
        for (int l = 0; l < 16; ++l) {
            int n = budget == 2 ? static_cast<int>(random() % std::max<uint32_t>(space, 1)) : random() % 30;
            if (budget == 2) {
                space = (space - n) * 2;
            }
            // Space has already given up the full n, so capping the count at 255 can only leave
            // codes unused, not over-subscribe a valid table.
            definition.bits[l] = static_cast<uint8_t>(std::min(n, 255));
            total += definition.bits[l];
        }
        // The counts may add up to more than 256 codes, but no more than 256 values are given. DC
        // sizes run up to 19, beyond the 16 bits a difference can have.
        for (int i = 0; i < total && i < 256; ++i)
            definition.values.push_back(static_cast<uint8_t>(t < 2 ? random() % 20 : random()));
        build_table(t < 2 ? g_state.dc_huffman_tables[t] : g_state.ac_huffman_tables[t - 2], definition);
    }
    s.mcus = 1 + random() % 6;
    s.restart_interval = static_cast<uint16_t>(random() % 3);
    s.kind = static_cast<Kind>(random() % 3);
    size_t n = 50 + random() % 3000;
    int ff = 2 + random() % 60;
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = static_cast<uint8_t>(random());
        if (random() % ff == 0) {
            // Mostly stuffed, sometimes a marker.
            s.stream.push_back(0xFF);
            b = random() % 8 == 0 ? b : 0x00;
        }
        // A random FF is turned into FE, so inside this loop an FF comes only from the branch
        // above, and the ratio of stuffed bytes to markers stays as drawn there.
        s.stream.push_back(b == 0xFF ? 0xFE : b);
    }
    // Half of the streams have no end marker, so decoding may also reach the bare end of the data.
    if (random() % 2)
        s.stream.insert(s.stream.end(), {0xFF, 0xD9});
    return s;
}

// Filled alike by both runs. After a stop, mcus holds the MCUs finished before it, and the last
// three fields keep their zeros.
struct Trace {
    std::vector<std::vector<int16_t>> mcus; // the values each MCU left
    // -1 means that the run reached its end without a stop.
    int exit_code = -1;
    std::string console;
    size_t consumed = 0;
    uint16_t bit_count = 0;
    uint16_t bits = 0; // the unread bits
};

// Flattens one MCU into a single list: the four predictors first, then the blocks in scan order.
// Both sides go through it, so equal lists mean equal results for what this kind of decoding
// produces.
std::vector<int16_t> snapshot(const int16_t (*blocks)[16][64], const int16_t* predictors, Kind kind)
{
    std::vector<int16_t> values(predictors, predictors + 4);
    const FrameHeader& f = g_state.frame;
    for (int i = 0; i < f.component_count; ++i) {
        // Blocks are indexed by position in the scan, while sampling factors belong to the frame's
        // component, so the scan header has to translate.
        const ComponentSpec& c = f.components[g_state.scan.components[i].component_index];
        if (kind == Kind::mono && i > 0)
            break;
        for (int h = 0; h < c.h; ++h)
            for (int v = 0; v < c.v; ++v) {
                const int16_t* b = blocks[i][4 * h + v];
                // Only the first value of a block carries the result here, so the other 63 are not
                // compared.
                if (kind == Kind::dc_only)
                    values.push_back(b[0]);
                else
                    values.insert(values.end(), b, b + 64);
            }
    }
    return values;
}

Trace run_program_decoder(const Scenario& s)
{
    Trace t;
    Outcome o = run_program([&] {
        feed(s.stream);
        // At this level restart markers are reported on the console, which brings their order and
        // number into the comparison.
        g_state.settings.detail_level = 5;
        g_state.restart_interval = s.restart_interval;
        g_state.restart_countdown = s.restart_interval;
        for (auto& c : g_state.frame.components)
            c.dc_predictor = 0;
        begin_entropy_data();
        for (int m = 0; m < s.mcus; ++m) {
            switch (s.kind) {
            case Kind::full:
                decode_mcu();
                break;
            case Kind::mono:
                decode_mcu_mono();
                break;
            case Kind::dc_only:
                decode_mcu_dc_only();
                break;
            }
            // The program keeps its predictors inside the components; they are copied out to give
            // snapshot the same flat array that the model has.
            int16_t predictors[4];
            for (int i = 0; i < 4; ++i)
                predictors[i] = g_state.frame.components[i].dc_predictor;
            t.mcus.push_back(snapshot(g_state.mcu.blocks, predictors, s.kind));
        }
        // Must come before the counts below: it gives back the bytes the decoder took ahead of
        // need, which input_left would otherwise miss.
        finish_entropy_data();
        t.consumed = s.stream.size() - static_cast<size_t>(input_left());
        t.bit_count = g_state.bits.bit_count;
        // Masks off whatever lies above the unread bits: with bit_count 3 only the low three bits
        // are kept.
        t.bits = static_cast<uint16_t>(g_state.bits.bit_buffer & ((1u << t.bit_count) - 1));
    });
    t.exit_code = o.exit_code;
    t.console = o.console;
    return t;
}

Trace run_model(const Scenario& s)
{
    Trace t;
    model::Decoder d;
    d.bytes = s.stream;
    d.detail_level = 5;
    d.restart_interval = s.restart_interval;
    d.restart_countdown = s.restart_interval;
    // The model stops by throwing, which skips the byte and bit counts. Its message is added to
    // the console text, where the program's own message is expected.
    try {
        for (int m = 0; m < s.mcus; ++m) {
            switch (s.kind) {
            case Kind::full:
                d.decode_mcu();
                break;
            case Kind::mono:
                d.decode_mcu_mono();
                break;
            case Kind::dc_only:
                d.decode_mcu_dc_only();
                break;
            }
            t.mcus.push_back(snapshot(d.blocks, d.predictors, s.kind));
        }
        t.consumed = d.position;
        t.bit_count = d.bit_count;
        t.bits = static_cast<uint16_t>(d.bit_buffer & ((1u << d.bit_count) - 1));
    } catch (const model::Stop& stop) {
        t.exit_code = stop.code;
        d.console += stop.message;
    }
    t.console = d.console;
    return t;
}

// A failed ASSERT leaves only this function, so the callers check HasFatalFailure to end their
// loops. The MCU counts are compared before the MCUs, which keeps the indexing in range.
void compare(const Scenario& s, int round)
{
    Trace program = run_program_decoder(s);
    Trace golden = run_model(s);
    ASSERT_EQ(program.exit_code, golden.exit_code) << "round " << round << "\n" << program.console;
    ASSERT_EQ(program.console, golden.console) << "round " << round;
    ASSERT_EQ(program.mcus.size(), golden.mcus.size()) << "round " << round;
    for (size_t m = 0; m < golden.mcus.size(); ++m)
        ASSERT_EQ(program.mcus[m], golden.mcus[m]) << "round " << round << " MCU " << m;
    // Byte and bit counts exist only for a run that reached its end.
    if (golden.exit_code == -1) {
        ASSERT_EQ(program.consumed, golden.consumed) << "round " << round;
        ASSERT_EQ(program.bit_count, golden.bit_count) << "round " << round;
        ASSERT_EQ(program.bits, golden.bits) << "round " << round;
    }
}

TEST(Differential, ValidStreamsWithRestarts)
{
    // A fixed seed repeats the same rounds in every run, so a reported round number can be reached
    // again.
    std::mt19937 random(101);
    for (int round = 0; round < 400; ++round) {
        reset_state();
        Scenario s = valid_scenario(random);
        compare(s, round);
        if (HasFatalFailure())
            return;
    }
}

TEST(Differential, CorruptStreamsAndTables)
{
    std::mt19937 random(202);
    for (int round = 0; round < 1500; ++round) {
        reset_state();
        Scenario s = corrupt_scenario(random);
        compare(s, round);
        if (HasFatalFailure())
            return;
    }
}

// A block whose rows and columns are emptied at random, so that each pass
// meets every case in every position.
void random_coefficients(std::mt19937& random, int round, int16_t* block)
{
    int pattern = random();
    for (int i = 0; i < 64; ++i) {
        int row = i / 8, column = i % 8;
        // The low 8 bits of the pattern empty rows and the next 8 empty columns: bit 2 clears row
        // 2, bit 9 clears column 1. A quarter of the remaining positions become zero as well.
        bool zero = ((pattern >> row) & 1) || ((pattern >> (8 + column)) & 1) || (random() % 4 == 0);
        // Rounds take turns between the full 16-bit range, -2048 to 2047, and -128 to 127.
        int range = round % 3 == 0 ? 65536 : round % 3 == 1 ? 4096 : 256;
        block[i] = zero ? 0 : static_cast<int16_t>(static_cast<int>(random() % range) - range / 2);
    }
}

TEST(Differential, InverseDctOnEveryMixOfCases)
{
    std::mt19937 random(303);
    for (int round = 0; round < 200000; ++round) {
        int16_t a[64], b[64];
        random_coefficients(random, round, a);
        std::copy(a, a + 64, b);
        idct_block(a);
        model::idct_block(b);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(a[i], b[i]) << "round " << round << " position " << i;
    }
}

// Blocks transformed together (two at a time by the AVX2 kernel, each with
// its own mix of cases, the odd one alone) give each block's own
// transform; the AVX2 round is skipped on a processor without AVX2.
class InverseDctOfBlocksTogether : public testing::TestWithParam<kernel_test::Isa> {};

TEST_P(InverseDctOfBlocksTogether, GiveEachBlocksOwnTransform)
{
    const kernel_test::KernelChoice choice(GetParam());
    if (!choice.available())
        GTEST_SKIP() << "the processor has no AVX2";
    std::mt19937 random(404);
    for (int round = 0; round < 60000; ++round) {
        int16_t blocks[3][64], expected[3][64];
        // Counts go 1, 2, 3 and round again: a lone block, a pair, and a pair with one over.
        uint16_t count = static_cast<uint16_t>(1 + round % 3);
        int16_t* pointers[3];
        for (int n = 0; n < count; ++n) {
            random_coefficients(random, round, blocks[n]);
            // The kernel overwrites its input, so the expected result is worked out from a copy
            // before the call.
            std::copy(blocks[n], blocks[n] + 64, expected[n]);
            model::idct_block(expected[n]);
            pointers[n] = blocks[n];
        }
        g_kernels.idct_blocks(pointers, count);
        for (int n = 0; n < count; ++n)
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ(blocks[n][i], expected[n][i])
                    << "round " << round << " block " << n << " position " << i;
    }
}

// The same with the coefficients first scaled by each block's own steps
// (wrapping to 16 bits, as dequantisation does), into the block itself or
// into another.
TEST_P(InverseDctOfBlocksTogether, GiveEachBlocksOwnTransformOfItsScaledCoefficients)
{
    const kernel_test::KernelChoice choice(GetParam());
    if (!choice.available())
        GTEST_SKIP() << "the processor has no AVX2";
    std::mt19937 random(505);
    for (int round = 0; round < 30000; ++round) {
        int16_t blocks[3][64], out[3][64], expected[3][64];
        uint16_t steps[3][64];
        const uint16_t count = static_cast<uint16_t>(1 + round % 3);
        // Changes every three rounds while count changes every round, so each count is met both
        // ways: rounds 0 to 2 write in place, 3 to 5 into out.
        const bool in_place = (round / 3) % 2 == 0;
        const int16_t* from[3];
        const uint16_t* step_pointers[3];
        int16_t* to[3];
        for (int n = 0; n < count; ++n) {
            random_coefficients(random, round, blocks[n]);
            // Mostly small steps, some large enough to wrap.
            const uint32_t range = round % 4 == 0 ? 65536 : 256;
            for (int i = 0; i < 64; ++i) {
                steps[n][i] = static_cast<uint16_t>(random() % range);
                // Step i belongs to coefficient i, with no zigzag between them. The product fits
                // in an int, and the cast keeps its low 16 bits: 300 x 250 = 75000 becomes 9464.
                expected[n][i] = static_cast<int16_t>(blocks[n][i] * steps[n][i]);
            }
            model::idct_block(expected[n]);
            from[n] = blocks[n];
            step_pointers[n] = steps[n];
            to[n] = in_place ? blocks[n] : out[n];
        }
        g_kernels.idct_blocks_scaled(from, step_pointers, to, count);
        for (int n = 0; n < count; ++n)
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ(to[n][i], expected[n][i])
                    << "round " << round << " block " << n << " position " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Differential, InverseDctOfBlocksTogether,
                         testing::Values(kernel_test::Isa::avx2, kernel_test::Isa::baseline),
                         [](const testing::TestParamInfo<kernel_test::Isa>& info) {
                             // The returned text becomes part of the test's name, so it must
                             // differ for each kernel and hold only letters, digits and
                             // underscores.
                             return std::string(kernel_test::isa_name(info.param));
                         });

} // namespace
