#include "decoder/entropy.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/byte_input.h"
#include "core/console.h"
#include "core/messages.h"
#include "core/second_core.h"
#include "decoder/bit_reader.h"
#include "decoder/huffman_lookahead.h"
#include "decoder/idct.h"
#include "decoder/kernels.h"
#include "decoder/mcu_ring.h"

const uint16_t BIT_MASK[17] = {0,   1,    3,    7,    15,   31,    63,    127,  255,
                               511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};
const uint16_t EXTEND_THRESHOLD[17] = {0,   1,   2,    4,    8,    16,   32,    64,   128,
                                       256, 512, 1024, 2048, 4096, 8192, 16384, 32768};
const int16_t EXTEND_OFFSET[17] = {0,    -1,    -3,    -7,    -15,   -31,    -63,    -127, -255,
                                   -511, -1023, -2047, -4095, -8191, -16383, -32767, 0};
const uint8_t ZIGZAG_TO_NATURAL[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                       12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                       35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                       58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

using namespace entropy_detail;

namespace {

// Pairs are added for a frame of this many blocks or more: adding them
// costs what a few hundred blocks gain.
constexpr uint32_t PAIR_BLOCKS = 1024;

// The lookahead entry (HuffmanLookahead or AcLookahead) of the next
// LOOKAHEAD_BITS bits, or 0 (nothing settled) when the window cannot be
// given that many.
template <typename Src, typename Lookahead> inline auto look(Src src, Bits& bits, const Lookahead& lookahead)
{
    if (bits.count < 16)
        src.fill(bits);
    return bits.count >= LOOKAHEAD_BITS ? lookahead.entries[bits.window >> (64 - LOOKAHEAD_BITS)] : 0;
}

// Takes the bits that a settled entry stands for. Its low six bits are its
// length, which a 64-bit shift takes as they stand.
inline void consume(Bits& bits, uint64_t entry)
{
    bits.window <<= entry & 63;
    bits.count = static_cast<uint16_t>(bits.count - entry_length(entry));
}

// What decode_long_code gives: the window after the code and the symbol,
// in two registers, so that the decoding loops' window never has its
// address taken and stays in registers.
struct LongCode {
    uint64_t window;
    uint16_t count;
    uint16_t symbol;
};

// T.81 DECODE: each length in turn tried on the bits in the window, and a
// byte read (fill_exact) only when a length needs more bits than the window
// holds, so that the bytes read are those that decoding bit by bit reads.
// `looked_up`: the lookahead was asked and settled nothing, which on a
// window of LOOKAHEAD_BITS bits or more passes over those lengths.
template <typename Src>
[[gnu::noinline]] LongCode decode_long_code(Src src, Bits bits, const HuffmanTable& table, bool looked_up)
{
    uint16_t length = table.shortest_length > 16 ? 16 : table.shortest_length;
    if (looked_up && bits.count >= LOOKAHEAD_BITS && length <= LOOKAHEAD_BITS)
        length = LOOKAHEAD_BITS + 1;
    src.fill(bits);
    for (;; ++length) {
        if (bits.count < length)
            src.fill_exactly(bits, length);
        const uint16_t code = static_cast<uint16_t>(bits.window >> (64 - length));
        if (code < table.code_limit[length]) {
            take(bits, length);
            return {bits.window, bits.count, symbol_of(table, length, code)};
        }
        if (length >= 16) {
            take(bits, 16);
            return {bits.window, bits.count, 0};
        }
    }
}

// The symbol of a found (not whole) entry, or of DECODE when the lookup
// settled nothing.
template <typename Src>
inline uint16_t symbol_after(Src src, Bits& bits, uint32_t entry, const HuffmanTable& table)
{
    if (entry != 0) {
        consume(bits, entry);
        return static_cast<uint16_t>(entry >> LOOKAHEAD_VALUE_SHIFT);
    }
    const LongCode code = decode_long_code(src, bits, table, true);
    bits = {code.window, code.count};
    return code.symbol;
}

// One AC symbol with its magnitude: how far it moves the zigzag index
// (coefficient_advance) and the extended value, which is 0 only for a
// symbol of size 0 (EOB, ZRL, and the other size-0 symbols, which end the
// block).
struct Coefficient {
    uint16_t advance;
    int16_t value;
};

template <typename Src>
inline Coefficient coefficient_after(Src src, Bits& bits, uint32_t entry, const HuffmanTable& table)
{
    if (entry & LOOKAHEAD_WHOLE) {
        consume(bits, entry);
        return {entry_advance(entry), entry_value(entry)};
    }
    uint16_t rs = symbol_after(src, bits, entry, table);
    uint16_t size = rs & 15;
    return {coefficient_advance(rs), size == 0 ? int16_t{0} : extend(receive(src, bits, size), size)};
}

// The coefficient of an AC entry that is not whole (or 0: nothing
// settled), and the window after its bits: out of line, and in registers
// both ways, so that the decoding loops' window never has its address
// taken.
struct SlowCoefficient {
    uint64_t window;
    uint16_t count;
    Coefficient c;
};
template <typename Src>
[[gnu::noinline]] SlowCoefficient coefficient_of_symbol(Src src, Bits bits, uint64_t entry,
                                                        const HuffmanTable& table)
{
    const uint32_t single = static_cast<uint32_t>(entry & ENTRY_LENGTH_MASK) |
                            static_cast<uint32_t>(entry >> PAIR_VALUE_SHIFT) << LOOKAHEAD_VALUE_SHIFT;
    const Coefficient c = coefficient_after(src, bits, single, table);
    return {bits.window, bits.count, c};
}

template <typename Src>
inline Coefficient coefficient_of_symbol_here(Src src, Bits& bits, uint64_t entry, const HuffmanTable& table)
{
    const SlowCoefficient slow = coefficient_of_symbol(src, bits, entry, table);
    bits = {slow.window, slow.count};
    return slow.c;
}

// Takes the bits of an entry's first coefficient only.
inline void consume_first(Bits& bits, uint64_t entry)
{
    const uint16_t length = (entry >> PAIR_FIRST_LENGTH_SHIFT) & ENTRY_LENGTH_MASK;
    bits.window <<= length;
    bits.count = static_cast<uint16_t>(bits.count - length);
}

// The next coefficient alone.
template <typename Src>
inline Coefficient next_coefficient(Src src, Bits& bits, const HuffmanTable& table,
                                    const AcLookahead& lookahead)
{
    const uint64_t entry = look(src, bits, lookahead);
    if (entry & LOOKAHEAD_WHOLE) {
        consume_first(bits, entry);
        return {first_advance(entry), first_value(entry)};
    }
    return coefficient_of_symbol_here(src, bits, entry, table);
}

// The next one or two coefficients as an AC entry, of which nothing is
// taken yet; one that the lookup does not settle is decoded whole and
// given as an entry of no length.
template <typename Src>
inline uint64_t next_entry(Src src, Bits& bits, const HuffmanTable& table, const AcLookahead& lookahead)
{
    const uint64_t entry = look(src, bits, lookahead);
    if (entry & LOOKAHEAD_WHOLE) [[likely]]
        return entry;
    const Coefficient c = coefficient_of_symbol_here(src, bits, entry, table);
    return lookahead_entry<true>(true, 0, c.advance, static_cast<uint16_t>(c.value));
}

// A restart marker is due after every `restart_interval` MCUs. The
// countdown is unsigned and is tested before it is decreased, so that
// every interval from 1 to 65535 keeps that meaning.
inline void restart_check()
{
    if (g_state.restart_interval != 0) {
        if (g_state.restart_countdown == 0)
            process_restart();
        --g_state.restart_countdown;
    }
}

// Where an AC coefficient lands: its natural index and its quantisation
// step, side by side so that one cache line gives both.
struct Place {
    uint16_t step;
    uint16_t at;
};

// The tables that scan entry i decodes with.
struct Tables {
    const HuffmanTable* dc;
    const HuffmanTable* ac;
    const HuffmanLookahead* dc_lookahead;
    const AcLookahead* ac_lookahead;
    HuffmanSkip* ac_skip;
    const QuantTable* quant;
    const Place* places; // g_places of the quantisation table
    int16_t* predictor;  // the component's DC predictor, where it is kept
};

// For each quantisation table, the Place of an AC coefficient by the
// zigzag index k after it (so at k - 1). Past k = 64, where a run carried
// past the block's end (corrupt data), the coefficient lands at the last
// position, and the block ends. Made at the start of each scan.
Place g_places[4][64 + 16];

// Each quantisation table's steps in natural order, by which a coded
// block's coefficients are scaled (coded_block_places). Made with g_places.
alignas(32) uint16_t g_natural_steps[4][64];

void make_places()
{
    for (uint16_t q = 0; q < 4; ++q) {
        for (uint16_t k = 1; k < 64 + 16; ++k) {
            const uint16_t at = k > 64 ? 63 : static_cast<uint16_t>(k - 1);
            g_places[q][k] = {g_state.quant_tables[q].values[at], ZIGZAG_TO_NATURAL[at]};
        }
        for (uint16_t k = 0; k < 64; ++k)
            g_natural_steps[q][ZIGZAG_TO_NATURAL[k]] = g_state.quant_tables[q].values[k];
    }
}

inline Tables tables_of(const ScanComponent& entry, const ComponentSpec& component)
{
    return {&g_state.dc_huffman_tables[entry.dc_table & 1],
            &g_state.ac_huffman_tables[entry.ac_table & 1],
            &g_state.dc_lookahead[entry.dc_table & 1],
            &g_state.ac_lookahead[entry.ac_table & 1],
            &g_state.ac_skip[entry.ac_table & 1],
            &g_state.quant_tables[component.quant_table & 3],
            g_places[component.quant_table & 3],
            g_state.dc_predictor_places.of[entry.component_index & 3]};
}

// The tables of each scan entry, looked up once a scan (begin_entropy_data)
// rather than at every MCU.
Tables g_scan_tables[4];

// The frame has one component, sampled 1 x 1: each MCU is its one block
// (set with the tables).
bool g_single_block = false;

// Each block of an MCU in T.81 order: its tables, its scan position i
// and its place (4h + v) in the MCU's grid. Made with the tables.
struct McuBlock {
    const Tables* tables;
    uint16_t entry;
    uint16_t place;
};
McuBlock g_mcu_blocks[4 * 16];
uint16_t g_mcu_block_count = 0;

void look_up_scan_tables()
{
    for (uint16_t i = 0; i < 4; ++i) {
        const ScanComponent& entry = g_state.scan.components[i];
        g_scan_tables[i] = tables_of(entry, g_state.frame.components[entry.component_index & 3]);
    }
    const ComponentSpec& first = g_state.frame.components[g_state.scan.components[0].component_index & 3];
    g_single_block = g_state.frame.component_count == 1 && first.h == 1 && first.v == 1;
    uint16_t j = 0;
    for (uint16_t i = 0; i < g_state.frame.component_count && i < 4; ++i) {
        const ComponentSpec& component =
            g_state.frame.components[g_state.scan.components[i].component_index & 3];
        for (uint16_t v = 0; v < component.v; ++v)
            for (uint16_t h = 0; h < component.h; ++h)
                if (j < 4 * 16)
                    g_mcu_blocks[j++] = {&g_scan_tables[i], i, static_cast<uint16_t>((4 * h + v) & 15)};
    }
    g_mcu_block_count = j;
}

// The next block's DC difference.
template <typename Src> inline int16_t dc_difference(Src src, Bits& bits, const Tables& t)
{
    uint32_t entry = look(src, bits, *t.dc_lookahead);
    if (entry & LOOKAHEAD_WHOLE) {
        consume(bits, entry);
        return entry_value(entry);
    }
    uint16_t s = dc_size(symbol_after(src, bits, entry, *t.dc));
    return s != 0 ? extend(receive(src, bits, s), s) : 0;
}

// The block's DC difference, added to the component's predictor, which is
// returned.
template <typename Src> inline int16_t decode_dc(Src src, Bits& bits, const Tables& t)
{
    *t.predictor = static_cast<int16_t>(*t.predictor + dc_difference(src, bits, t));
    return *t.predictor;
}

// A block's 128 bytes set to zero in 16-byte stores: the string store that
// a memset of this size becomes costs more to start than the whole block.
inline void clear_block(int16_t* block)
{
#if defined(__SSE2__)
    // Written out: a loop of them would be made a memset again.
    const __m128i zero = _mm_setzero_si128();
    __m128i* rows = reinterpret_cast<__m128i*>(block);
    _mm_storeu_si128(rows, zero);
    _mm_storeu_si128(rows + 1, zero);
    _mm_storeu_si128(rows + 2, zero);
    _mm_storeu_si128(rows + 3, zero);
    _mm_storeu_si128(rows + 4, zero);
    _mm_storeu_si128(rows + 5, zero);
    _mm_storeu_si128(rows + 6, zero);
    _mm_storeu_si128(rows + 7, zero);
#else
    std::memset(block, 0, 64 * sizeof(int16_t));
#endif
}

// Decodes one block: coefficients dequantised into natural order, and the
// inverse DCT's DC-only and first-AC shortcuts where they apply. Returns
// the form of the block's transform: BLOCK_FULL when the block still needs
// the whole inverse DCT, which the MCU's decoder gives its blocks together.
// A `coded` block is left to the caller's scaling and transform, its
// coefficients as they were coded (in natural order): a flat block holds
// its DC in value 0 only, one of the first-AC form its values 0 and 1 (the
// others are zero), a full one all its coefficients.
template <bool coded, typename Src = InputSource>
[[gnu::always_inline]] inline uint8_t decode_block_here(Bits& bits, int16_t* block, const Tables& t,
                                                        Src src = {})
{
    const HuffmanTable& ac = *t.ac;
    const AcLookahead& ac_lookahead = *t.ac_lookahead;
    int16_t dc = decode_dc(src, bits, t);
    if constexpr (!coded)
        dc = static_cast<int16_t>(dc * t.quant->values[0]);

    uint64_t entry = next_entry(src, bits, ac, ac_lookahead);
    if (first_advance(entry) == ADVANCE_ENDS) {
        consume_first(bits, entry);
        // Only the DC was coded: its transform is DC / 8 everywhere.
        if constexpr (coded) {
            block[0] = dc;
        } else {
            int16_t value = static_cast<int16_t>(dc >> 3);
            for (int i = 0; i < 64; ++i)
                block[i] = value;
        }
        return BLOCK_FLAT;
    }
    // Every position that no coefficient reaches is zero, as the zero
    // fills of T.81 F.2.2.2 leave it.
    clear_block(block);
    block[0] = dc;
    // k: the zigzag index after the last coefficient; places[k] is where a
    // coefficient that moved it there lands. A ZRL (value 0) stores a zero
    // where its run left one: every place from the run's start on is still
    // zero.
    const Place* places = t.places;
    auto land = [&](size_t k, int16_t value) {
        if constexpr (coded)
            block[places[k].at] = value;
        else
            block[places[k].at] = static_cast<int16_t>(value * places[k].step);
    };
    // An entry's bits are taken once its first coefficient is known to
    // stay within the block: else only the first's.
    size_t k = 1;
    int16_t last;
    for (;;) {
        k += first_advance(entry);
        if (k > 63) {
            consume_first(bits, entry);
            last = first_value(entry);
            break;
        }
        consume(bits, entry);
        land(k, first_value(entry));
        const size_t after = k + second_advance(entry);
        if (after > 63) {
            k = after;
            last = second_value(entry);
            break;
        }
        land(after, second_value(entry));
        k = after;
        entry = next_entry(src, bits, ac, ac_lookahead);
    }
    if (k < ADVANCE_ENDS) {
        // A run that reached or left the end of the block: its coefficient
        // lands at the last place, and the block ends.
        land(k, last);
        return BLOCK_FULL;
    }
    if (k - ADVANCE_ENDS != 2)
        return BLOCK_FULL;
    if constexpr (!coded)
        idct_dc_first_ac(block);
    return BLOCK_FIRST_AC;
}

// The same out of line, for the MCUs of several blocks; the window is
// worked on in registers and the caller's copy brought up to date after.
template <bool coded> uint8_t decode_block(Bits& kept, int16_t* block, const Tables& t)
{
    Bits bits = kept;
    const uint8_t form = decode_block_here<coded>(bits, block, t);
    kept = bits;
    return form;
}

// Steps over a block's AC data without storing anything: several
// coefficients at a time where the next SKIP_BITS bits settle their codes,
// they stay within the block and the window holds all their bits (the
// last one's magnitude may run past those SKIP_BITS), one at a time
// otherwise.
template <typename Src = InputSource>
[[gnu::always_inline]] inline void skip_ac_here(Bits& bits, const Tables& t, Src src = {})
{
    const HuffmanTable& table = *t.ac;
    const AcLookahead& lookahead = *t.ac_lookahead;
    const HuffmanSkip& skip = *t.ac_skip;
    if (!skip.ready) [[unlikely]]
        build_skip(table, *t.ac_skip);
    uint32_t k = 1;
    while (k < 64) {
        if (bits.count < 16)
            src.fill(bits);
        if (bits.count >= SKIP_BITS) {
            const uint16_t chain = skip.chains[(1u << SKIP_BITS) + (bits.window >> (64 - SKIP_BITS))];
            const uint32_t advance = (chain >> SKIP_ADVANCE_SHIFT) & 255;
            if (k + advance < 64 && (chain & SKIP_LENGTH_MASK) <= bits.count) {
                bits.window <<= chain & 63;
                bits.count = static_cast<uint16_t>(bits.count - (chain & SKIP_LENGTH_MASK));
                if (chain & SKIP_ENDS)
                    return;
                k += advance;
                continue;
            }
        }
        const Coefficient c = next_coefficient(src, bits, table, lookahead);
        if (c.advance == ADVANCE_ENDS)
            return;
        k += c.advance;
    }
}

void skip_ac(Bits& kept, const Tables& t)
{
    Bits bits = kept;
    skip_ac_here(bits, t);
    kept = bits;
}

// A block stepped over, in line: its DC difference still counts for the
// predictor.
template <typename Src = InputSource>
[[gnu::always_inline]] inline void step_over_block(Bits& bits, const Tables& t, Src src = {})
{
    decode_dc(src, bits, t);
    skip_ac_here(bits, t, src);
}

} // namespace

uint16_t get_bits(uint16_t n)
{
    fill_exact(n);
    Bits bits = load_bits();
    uint16_t value = take(bits, n);
    store_bits(bits);
    return value;
}

uint16_t huffman_decode(const HuffmanTable& table)
{
    const LongCode code = decode_long_code(InputSource{}, load_bits(), table, false);
    store_bits({code.window, code.count});
    return code.symbol;
}

void begin_entropy_data()
{
    const InputBuffer& in = g_state.input;
    g_state.bits.take_stuffed = in.position == 0 || in.data[in.position - 1] != 0xFF;
    BitReader& bits = g_state.bits;
    uint16_t count = bits.bit_count > 16 ? 16 : bits.bit_count;
    bits.window_bits = count;
    bits.window =
        count == 0 ? 0 : uint64_t{static_cast<uint16_t>(bits.bit_buffer & BIT_MASK[count])} << (64 - count);
    const FrameHeader& frame = g_state.frame;
    const uint32_t blocks = static_cast<uint32_t>(std::max<int32_t>(frame.width, 0) / 8 + 1) *
                            static_cast<uint32_t>(std::max<int32_t>(frame.height, 0) / 8 + 1);
    const bool pairs = blocks >= PAIR_BLOCKS;
    for (int t = 0; t < 2; ++t) {
        build_lookahead<false>(g_state.dc_huffman_tables[t], g_state.dc_lookahead[t].entries);
        build_lookahead<true>(g_state.ac_huffman_tables[t], g_state.ac_lookahead[t].entries);
        if (pairs)
            add_pairs(g_state.ac_lookahead[t]);
        g_state.ac_skip[t].ready = 0;
    }
    make_places();
    for (uint16_t k = 0; k < 4; ++k)
        g_state.dc_predictor_places.of[k] = &g_state.frame.components[k].dc_predictor;
    look_up_scan_tables();
}

void keep_dc_predictors_apart()
{
    for (uint16_t k = 0; k < 4; ++k) {
        g_state.second_core.dc_predictors[k] = *g_state.dc_predictor_places.of[k];
        g_state.dc_predictor_places.of[k] = &g_state.second_core.dc_predictors[k];
    }
    look_up_scan_tables();
}

void finish_entropy_data()
{
    for (uint16_t k = 0; k < 4; ++k) {
        int16_t* own = &g_state.frame.components[k].dc_predictor;
        *own = *g_state.dc_predictor_places.of[k];
        g_state.dc_predictor_places.of[k] = own;
    }
    hand_back_bytes();
    BitReader& bits = g_state.bits;
    bits.bit_count = bits.window_bits;
    bits.bit_buffer =
        bits.window_bits == 0 ? 0 : static_cast<uint16_t>(bits.window >> (64 - bits.window_bits));
}

void process_restart()
{
    hand_back_bytes();
    uint8_t byte = read_byte();
    while (byte != 0xFF)
        byte = read_byte();
    while (byte == 0xFF)
        byte = read_byte();
    if (byte < 0xD0 || byte > 0xD7)
        data_failed(msg::unexpected_marker_in_data, byte);
    if (g_state.settings.detail_level >= 5) {
        if (g_state.second_core.decoding)
            hold_restart_trace(static_cast<int16_t>(byte - 0xD0));
        else
            print(msg::trace_restart, byte - 0xD0);
    }
    g_state.restart_countdown = g_state.restart_interval;
    // The unread bits of the interval are dropped.
    g_state.bits.bit_count = 0;
    g_state.bits.window = 0;
    g_state.bits.window_bits = 0;
    for (uint16_t i = 0; i < g_state.frame.component_count && i < 4; ++i)
        *g_state.dc_predictor_places.of[i] = 0;
}

namespace {

// One MCU of the interleaved scan: the restart check, then every block of
// every scan component in T.81 order (g_mcu_blocks), given to `block` with
// the bit window, the scan position i, its tables and the block's place
// (4h + v) in the MCU's grid.
template <typename Block> inline void for_each_block(Block block)
{
    restart_check();
    Bits bits = load_bits();
    for (uint16_t j = 0; j < g_mcu_block_count; ++j) {
        const McuBlock& b = g_mcu_blocks[j];
        block(bits, b.entry, *b.tables, b.place);
    }
    store_bits(bits);
}

} // namespace

void decode_mcu()
{
    // The blocks that need the whole inverse DCT (each (i, n) is a block of
    // its own), transformed together once the MCU's data is read.
    int16_t* pending[4 * 16];
    uint16_t count = 0;
    for_each_block([&](Bits& bits, uint16_t i, const Tables& t, uint16_t n) {
        int16_t* block = g_state.mcu.blocks[i][n];
        if (decode_block<false>(bits, block, t) == BLOCK_FULL)
            pending[count++] = block;
    });
    g_kernels.idct_blocks(pending, count);
}

void skip_mcu()
{
    for_each_block([](Bits& bits, uint16_t, const Tables& t, uint16_t) { step_over_block(bits, t); });
}

void decode_mcu_mono()
{
    int16_t* pending[16];
    uint16_t count = 0;
    for_each_block([&](Bits& bits, uint16_t i, const Tables& t, uint16_t n) {
        if (i == 0) {
            int16_t* block = g_state.mcu.blocks[0][n];
            if (decode_block<false>(bits, block, t) == BLOCK_FULL)
                pending[count++] = block;
            return;
        }
        dc_difference(InputSource{}, bits, t); // read past, not kept
        skip_ac(bits, t);
    });
    g_kernels.idct_blocks(pending, count);
}

void decode_mcu_dc_only()
{
    for_each_block([](Bits& bits, uint16_t i, const Tables& t, uint16_t n) {
        int16_t dc_value = static_cast<int16_t>(decode_dc(InputSource{}, bits, t) * t.quant->values[0]);
        g_state.mcu.blocks[i][n][0] = static_cast<int16_t>(dc_value / 8);
        skip_ac(bits, t);
    });
}

void decode_mcu_coded(CodedMcu& mcu)
{
    uint16_t j = 0;
    for_each_block([&](Bits& bits, uint16_t, const Tables& t, uint16_t) {
        mcu.forms[j] = decode_block_here<true>(bits, mcu.blocks[j], t);
        ++j;
    });
}

void decode_mcu_mono_coded(CodedMcu& mcu)
{
    uint16_t j = 0;
    for_each_block([&](Bits& bits, uint16_t i, const Tables& t, uint16_t) {
        if (i == 0) {
            mcu.forms[j] = decode_block<true>(bits, mcu.blocks[j], t);
            ++j;
            return;
        }
        dc_difference(InputSource{}, bits, t);
        skip_ac(bits, t);
    });
}

void decode_mcu_dc_coded(CodedMcu& mcu)
{
    // One after the other in the first coded block: the few cache lines
    // of the MCU are all that goes from one core to the other.
    int16_t* values = mcu.blocks[0];
    uint16_t j = 0;
    for_each_block([&](Bits& bits, uint16_t, const Tables& t, uint16_t) {
        int16_t dc_value = static_cast<int16_t>(decode_dc(InputSource{}, bits, t) * t.quant->values[0]);
        values[j++ & 63] = static_cast<int16_t>(dc_value / 8);
        skip_ac(bits, t);
    });
}

bool single_block_mcus()
{
    return g_single_block;
}

namespace {

// decode_single_block_run for runs of one kind: the loops of decoding and
// of stepping over apart, so that each keeps its tables in registers.
template <bool step_over> [[gnu::noinline]] void single_block_run(uint32_t m, uint32_t count)
{
    SecondCore& core = g_state.second_core;
    const Tables t = g_scan_tables[0];
    Bits bits = load_bits();
    for (const uint32_t end = m + count; m != end; ++m) {
        CodedMcu& mcu = claim_mcu(m);
        core.restart_trace = -1;
        // As for_each_block: the restart works on the bit reader's state.
        if (g_state.restart_interval != 0) {
            store_bits(bits);
            restart_check();
            bits = load_bits();
        }
        // The block's decoding in line: the tables and the window stay in
        // registers from one MCU to the next.
        if constexpr (step_over)
            step_over_block(bits, t);
        else
            mcu.forms[0] = decode_block_here<true>(bits, mcu.blocks[0], t);
        mcu.restart_trace = core.restart_trace;
        finish_mcu();
    }
    store_bits(bits);
}

} // namespace

void decode_single_block_run(uint32_t m, uint32_t count, bool step_over)
{
    if (step_over)
        single_block_run<true>(m, count);
    else
        single_block_run<false>(m, count);
}

uint16_t coded_block_places(uint8_t* places, const uint16_t** steps, bool first_component_only)
{
    uint16_t j = 0;
    for (uint16_t i = 0; i < g_state.frame.component_count && i < 4; ++i) {
        if (first_component_only && i > 0)
            break;
        const ScanComponent& entry = g_state.scan.components[i];
        const ComponentSpec& component = g_state.frame.components[entry.component_index & 3];
        for (uint16_t v = 0; v < component.v; ++v)
            for (uint16_t h = 0; h < component.h; ++h) {
                steps[j] = g_natural_steps[component.quant_table & 3];
                places[j++] = static_cast<uint8_t>(16 * i + ((4 * h + v) & 15));
            }
    }
    return j;
}

namespace {

// A core's decoder of restart intervals held in memory: its own window,
// input and DC predictors, and the scan's tables with the predictors
// pointing at its own.
struct alignas(64) SpanDecoder {
    SpanInput in;
    Bits bits;
    int16_t predictors[4];
    Tables tables[4];
    McuBlock blocks[4 * 16];
};
// Set up afresh for every scan whose intervals go to the cores
// (prepare_span_decoders, start_span).
SpanDecoder g_span_decoders[SPAN_DECODERS];

// Whole bytes that the window took ahead of need are given back, as
// hand_back_bytes gives them back to the byte input.
uint32_t span_position_after_bits(const SpanDecoder& d)
{
    uint32_t position = d.in.position;
    for (uint16_t k = 0; k < (d.bits.count >> 3); ++k)
        position -= position >= 2 && d.in.data[position - 1] == 0 && d.in.data[position - 2] == 0xFF ? 2 : 1;
    return position;
}

} // namespace

void prepare_span_decoders()
{
    // The tables are only read from here on, by every core at once.
    for (int t = 0; t < 2; ++t)
        if (!g_state.ac_skip[t].ready)
            build_skip(g_state.ac_huffman_tables[t], g_state.ac_skip[t]);
    for (SpanDecoder& d : g_span_decoders) {
        for (uint16_t i = 0; i < 4; ++i) {
            d.tables[i] = g_scan_tables[i];
            d.tables[i].predictor = &d.predictors[g_state.scan.components[i].component_index & 3];
        }
        for (uint16_t j = 0; j < g_mcu_block_count; ++j)
            d.blocks[j] = {&d.tables[g_mcu_blocks[j].entry], g_mcu_blocks[j].entry, g_mcu_blocks[j].place};
    }
}

void start_span(uint16_t decoder, const uint8_t* data, uint32_t from, uint32_t end, const int16_t* predictors)
{
    SpanDecoder& d = g_span_decoders[decoder % SPAN_DECODERS];
    d.in = {data, from, end, 0};
    d.bits = {0, 0};
    for (uint16_t k = 0; k < 4; ++k)
        d.predictors[k] = predictors ? predictors[k] : int16_t{0};
}

namespace {

// One MCU's blocks as a span decoder of `kind` decodes them.
template <SpanMcu kind>
[[gnu::always_inline]] inline void decode_span_blocks(SpanDecoder& d, Bits& bits, CodedMcu& mcu)
{
    const SpanSource src{&d.in};
    int16_t* values = mcu.blocks ? mcu.blocks[0] : nullptr;
    uint16_t j = 0;
    for (uint16_t b = 0; b < g_mcu_block_count; ++b) {
        const McuBlock& block = d.blocks[b];
        const Tables& t = *block.tables;
        if constexpr (kind == SpanMcu::full) {
            mcu.forms[b] = decode_block_here<true>(bits, mcu.blocks[b], t, src);
        } else if constexpr (kind == SpanMcu::first_component) {
            if (block.entry == 0) {
                mcu.forms[j] = decode_block_here<true>(bits, mcu.blocks[j], t, src);
                ++j;
            } else {
                dc_difference(src, bits, t);
                skip_ac_here(bits, t, src);
            }
        } else if constexpr (kind == SpanMcu::dc_only) {
            int16_t dc_value = static_cast<int16_t>(decode_dc(src, bits, t) * t.quant->values[0]);
            values[j++ & 63] = static_cast<int16_t>(dc_value / 8);
            skip_ac_here(bits, t, src);
        } else if constexpr (kind == SpanMcu::dc_raw) {
            values[j++ & 63] = decode_dc(src, bits, t);
            skip_ac_here(bits, t, src);
        } else {
            step_over_block(bits, t, src);
        }
    }
}

template <SpanMcu kind> void span_mcu(SpanDecoder& d, CodedMcu& mcu)
{
    Bits bits = d.bits;
    decode_span_blocks<kind>(d, bits, mcu);
    d.bits = bits;
}

} // namespace

void decode_span_mcu(uint16_t decoder, CodedMcu& mcu, SpanMcu kind)
{
    SpanDecoder& d = g_span_decoders[decoder % SPAN_DECODERS];
    switch (kind) {
    case SpanMcu::full:
        span_mcu<SpanMcu::full>(d, mcu);
        break;
    case SpanMcu::first_component:
        span_mcu<SpanMcu::first_component>(d, mcu);
        break;
    case SpanMcu::dc_only:
        span_mcu<SpanMcu::dc_only>(d, mcu);
        break;
    case SpanMcu::step_over:
        span_mcu<SpanMcu::step_over>(d, mcu);
        break;
    case SpanMcu::dc_raw:
        span_mcu<SpanMcu::dc_raw>(d, mcu);
        break;
    }
}

namespace {

template <SpanMcu kind>
uint32_t span_run(SpanDecoder& d, CodedMcu* mcus, SpanPoint* points, uint32_t count, uint32_t stop_at)
{
    Bits bits = d.bits;
    uint32_t i = 0;
    for (; i < count && d.in.position < stop_at; ++i) {
        SpanPoint& point = points[i];
        point.position = d.in.position;
        point.bit_count = bits.count;
        for (uint16_t k = 0; k < 4; ++k)
            point.predictors[k] = d.predictors[k];
        mcus[i].restart_trace = -1;
        decode_span_blocks<kind>(d, bits, mcus[i]);
        if (d.in.overran)
            break;
    }
    d.bits = bits;
    return i;
}

} // namespace

uint32_t decode_span_run(uint16_t decoder, CodedMcu* mcus, SpanPoint* points, uint32_t count, SpanMcu kind,
                         uint32_t stop_at)
{
    SpanDecoder& d = g_span_decoders[decoder % SPAN_DECODERS];
    switch (kind) {
    case SpanMcu::full:
        return span_run<SpanMcu::full>(d, mcus, points, count, stop_at);
    case SpanMcu::first_component:
        return span_run<SpanMcu::first_component>(d, mcus, points, count, stop_at);
    case SpanMcu::dc_raw:
        return span_run<SpanMcu::dc_raw>(d, mcus, points, count, stop_at);
    case SpanMcu::dc_only:
        return span_run<SpanMcu::dc_only>(d, mcus, points, count, stop_at);
    case SpanMcu::step_over:
        break;
    }
    return 0;
}

void start_span_within(uint16_t decoder, const uint8_t* data, uint32_t from, uint32_t end, uint16_t bit_count,
                       const int16_t* predictors)
{
    start_span(decoder, data, from, end, predictors);
    SpanDecoder& d = g_span_decoders[decoder % SPAN_DECODERS];
    bit_count &= 7;
    if (bit_count == 0 || from == 0)
        return;
    const uint32_t byte_at = from >= 2 && data[from - 1] == 0 && data[from - 2] == 0xFF ? from - 2 : from - 1;
    d.bits.window = uint64_t{data[byte_at]} << (64 - bit_count);
    d.bits.count = bit_count;
}

SpanPoint span_point(uint16_t decoder)
{
    const SpanDecoder& d = g_span_decoders[decoder % SPAN_DECODERS];
    SpanPoint point;
    point.position = span_position_after_bits(d);
    point.bit_count = static_cast<uint16_t>(d.bits.count & 7);
    for (uint16_t k = 0; k < 4; ++k)
        point.predictors[k] = d.predictors[k];
    return point;
}

SpanPoint span_raw_point(uint16_t decoder)
{
    const SpanDecoder& d = g_span_decoders[decoder % SPAN_DECODERS];
    SpanPoint point;
    point.position = d.in.position;
    point.bit_count = d.bits.count;
    for (uint16_t k = 0; k < 4; ++k)
        point.predictors[k] = d.predictors[k];
    return point;
}

SpanPoint span_point_of(const uint8_t* data, const SpanPoint& raw)
{
    SpanPoint point = raw;
    for (uint16_t k = 0; k < (raw.bit_count >> 3); ++k)
        point.position -=
            point.position >= 2 && data[point.position - 1] == 0 && data[point.position - 2] == 0xFF ? 2 : 1;
    point.bit_count = static_cast<uint16_t>(raw.bit_count & 7);
    return point;
}

uint32_t span_bytes_taken(uint16_t decoder)
{
    return g_span_decoders[decoder % SPAN_DECODERS].in.position;
}

bool span_overran(uint16_t decoder)
{
    return g_span_decoders[decoder % SPAN_DECODERS].in.overran != 0;
}

SpanEnd finish_span(uint16_t decoder)
{
    const SpanDecoder& d = g_span_decoders[decoder % SPAN_DECODERS];
    SpanEnd end;
    end.position = span_position_after_bits(d);
    end.bit_count = static_cast<uint16_t>(d.bits.count & 7);
    end.window = end.bit_count == 0 ? 0 : d.bits.window & (~uint64_t{0} << (64 - end.bit_count));
    for (uint16_t k = 0; k < 4; ++k)
        end.predictors[k] = d.predictors[k];
    return end;
}

void resume_after_span(const SpanEnd& end)
{
    g_state.bits.window = end.window;
    g_state.bits.window_bits = end.bit_count;
    for (uint16_t k = 0; k < 4; ++k)
        *g_state.dc_predictor_places.of[k] = end.predictors[k];
}
