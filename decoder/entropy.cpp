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

namespace {

// A marker where the data has none: fatal, or on the second core held for
// the first core to meet at this MCU.
[[noreturn, gnu::noinline, gnu::cold]] void data_failed(const msg::Fatal& message, uint8_t marker)
{
    if (g_state.second_core.decoding)
        hold_stop(message, marker);
    fatal(message, marker);
}

// One byte of entropy-coded data; FF 00 is a stuffed FF (T.81 F.1.2.3),
// FF followed by anything else is a marker where data was due.
inline uint8_t read_data_byte()
{
    uint8_t byte = read_byte();
    if (byte == 0xFF) {
        uint8_t next = read_byte();
        if (next != 0)
            data_failed(msg::marker_in_data, next);
    }
    return byte;
}

// The bit reader works on a 64-bit window. Bytes reach it in two ways:
// - fill_window takes whole bytes that the input buffer already holds, a
//   stuffed FF (FF 00) among them when the buffer holds both its bytes,
//   up to the first 0xFF that is not, ahead of need. It never reads the
//   file, never meets a marker, and the bytes it took can be handed back,
//   since they lie just before the input position (FF 00 where it took an
//   FF, as in the data a 00 after an FF is always its stuffing; a scan
//   whose header ends in FF has its first data byte read the same way, so
//   there stuffed bytes are left to fill_exact, g_take_stuffed).
// - fill_exact reads byte by byte, stuffing and markers included, only as
//   far as the bits asked for need, and the bits are taken at once. So a
//   byte read this way is always partly used, and whatever whole bytes the
//   window holds came from fill_window.
// The bytes taken from the file are therefore exactly those that a reader
// of one byte at a time would have taken, once the whole bytes are handed
// back (hand_back_bytes).

// Whether fill_window takes stuffed FFs in this scan (begin_entropy_data).
bool g_take_stuffed = false;

// The window as the decoding loops hold it, in registers; the slow paths
// work on g_state.bits, so the two are exchanged around them.
struct Bits {
    uint64_t window;
    uint16_t count;
};

inline Bits load_bits()
{
    return {g_state.bits.window, g_state.bits.window_bits};
}

inline void store_bits(const Bits& bits)
{
    g_state.bits.window = bits.window;
    g_state.bits.window_bits = bits.count;
}

inline void fill_window(Bits& bits)
{
    InputBuffer& in = g_state.input;
    int16_t left = in.bytes_left;
    uint16_t position = in.position;
    if (bits.count <= 56 && left >= 8) {
        // Eight bytes at once when none of them is 0xFF: the same whole
        // bytes that the loop below would take one by one.
        uint64_t word;
        std::memcpy(&word, in.data + position, 8);
        word = __builtin_bswap64(word);
        uint64_t inverted = ~word;
        if (((inverted - 0x0101010101010101u) & ~inverted & 0x8080808080808080u) == 0) {
            uint16_t n = static_cast<uint16_t>((64 - bits.count) >> 3);
            bits.window |= (word & (~uint64_t{0} << (64 - 8 * n))) >> bits.count;
            bits.count = static_cast<uint16_t>(bits.count + 8 * n);
            in.bytes_left = static_cast<int16_t>(left - n);
            in.position = static_cast<uint16_t>(position + n);
            return;
        }
    }
    while (bits.count <= 56 && left > 0) {
        uint8_t byte = in.data[position];
        if (byte == 0xFF) {
            if (!g_take_stuffed || left < 2 || in.data[position + 1] != 0)
                break;
            ++position; // the stuffing
            --left;
        }
        bits.window |= uint64_t{byte} << (56 - bits.count);
        bits.count = static_cast<uint16_t>(bits.count + 8);
        ++position;
        --left;
    }
    in.bytes_left = left;
    in.position = position;
}

[[gnu::noinline]] void fill_exact(uint16_t n)
{
    BitReader& bits = g_state.bits;
    while (bits.window_bits < n) {
        uint8_t byte = read_data_byte();
        bits.window |= uint64_t{byte} << (56 - bits.window_bits);
        bits.window_bits = static_cast<uint16_t>(bits.window_bits + 8);
    }
}

// Where the decoding loops take their bytes: the program's byte input, or
// the bytes of restart intervals held in memory (SpanInput), which a core
// of its own decodes. Both give the same bits in the same order.
struct InputSource {
    static void fill(Bits& bits) { fill_window(bits); }
    static void fill_exactly(Bits& bits, uint16_t n)
    {
        store_bits(bits);
        fill_exact(n);
        bits = load_bits();
    }
};

// A span holds nothing but data: every FF in it is followed by its
// stuffing, and the marker that ends it lies past its end. Bits wanted past
// the end are zeros, and the span notes that the data ran out there, as the
// byte input would have met the marker.
struct SpanSource {
    SpanInput* in;

    void fill(Bits& bits) const
    {
        const uint8_t* data = in->data;
        uint32_t position = in->position;
        const uint32_t end = in->end;
        if (bits.count <= 56 && end - position >= 8) {
            uint64_t word;
            std::memcpy(&word, data + position, 8);
            word = __builtin_bswap64(word);
            uint64_t inverted = ~word;
            if (((inverted - 0x0101010101010101u) & ~inverted & 0x8080808080808080u) == 0) {
                uint16_t n = static_cast<uint16_t>((64 - bits.count) >> 3);
                bits.window |= (word & (~uint64_t{0} << (64 - 8 * n))) >> bits.count;
                bits.count = static_cast<uint16_t>(bits.count + 8 * n);
                in->position = position + n;
                return;
            }
        }
        while (bits.count <= 56 && position < end) {
            uint8_t byte = data[position];
            if (byte == 0xFF)
                ++position; // the stuffing
            bits.window |= uint64_t{byte} << (56 - bits.count);
            bits.count = static_cast<uint16_t>(bits.count + 8);
            ++position;
        }
        in->position = position;
    }
    [[gnu::noinline]] void fill_exactly(Bits& bits, uint16_t n) const
    {
        fill(bits);
        while (bits.count < n) {
            in->overran = 1;
            bits.count = static_cast<uint16_t>(bits.count + 8);
        }
    }
};

// The next n bits (1 to 16), which the window holds.
inline uint16_t take(Bits& bits, uint16_t n)
{
    uint16_t value = static_cast<uint16_t>(bits.window >> (64 - n));
    bits.window <<= n;
    bits.count = static_cast<uint16_t>(bits.count - n);
    return value;
}

// T.81 F.2.2.5 RECEIVE: n bits (0 to 16).
template <typename Src> inline uint16_t receive(Src src, Bits& bits, uint16_t n)
{
    if (n == 0)
        return 0;
    if (bits.count < n) {
        src.fill(bits);
        if (bits.count < n)
            src.fill_exactly(bits, n);
    }
    return take(bits, n);
}

// Gives the input back the whole bytes that the window took ahead of need:
// the last of them ends just before the input position, and one that ends
// in FF 00 there was a stuffed FF.
void hand_back_bytes()
{
    BitReader& bits = g_state.bits;
    InputBuffer& in = g_state.input;
    uint16_t whole = static_cast<uint16_t>(bits.window_bits >> 3);
    for (uint16_t k = 0; k < whole; ++k) {
        uint16_t taken = 1;
        if (g_take_stuffed && in.position >= 2 && in.data[in.position - 1] == 0 &&
            in.data[in.position - 2] == 0xFF)
            taken = 2;
        in.position = static_cast<uint16_t>(in.position - taken);
        in.bytes_left = static_cast<int16_t>(in.bytes_left + taken);
    }
    bits.window_bits = static_cast<uint16_t>(bits.window_bits - 8 * whole);
    bits.window = bits.window_bits == 0 ? 0 : bits.window & (~uint64_t{0} << (64 - bits.window_bits));
}

// T.81 F.2.2.1 EXTEND.
inline int16_t extend(uint16_t value, uint16_t size)
{
    if (value < EXTEND_THRESHOLD[size])
        return static_cast<int16_t>(value + EXTEND_OFFSET[size]);
    return static_cast<int16_t>(value);
}

// The symbol of a code that the table holds.
inline uint16_t symbol_of(const HuffmanTable& table, uint16_t length, uint16_t code)
{
    if (code < 1024)
        return table.symbol_by_code[code];
    // Masked so that an over-subscribed table cannot index past `symbols`.
    return table.symbols[(table.first_index[length] + code - table.first_code[length]) & 0xFF];
}

// Lookahead entries: 0 where no code is settled within LOOKAHEAD_BITS
// bits; otherwise a code's length in bits 0 to 4 (never 0) and its symbol
// in bits 16 to 31. Bit 6 marks a whole difference (DC tables) or
// coefficient (AC tables): code and magnitude bits together within
// LOOKAHEAD_BITS bits, their total length in bits 0 to 4 and the extended
// value in bits 16 to 31 (0 for a size of 0); AC entries add, in bits 8
// to 15, how far the coefficient moves the zigzag index
// (coefficient_advance). The length sits lowest and bit 5 is always clear,
// so that the entry itself is the count of a 64-bit shift: taking the bits
// is what the next lookup waits for.
constexpr uint32_t LOOKAHEAD_WHOLE = 1u << 6;
constexpr int LOOKAHEAD_ADVANCE_SHIFT = 8;
constexpr int LOOKAHEAD_VALUE_SHIFT = 16;
// The advance of a symbol that ends the block: past every index that a
// run can reach (63 + 16), so that one test of the index after the move
// finds both the end of the block and a run that leaves it.
constexpr uint16_t ADVANCE_ENDS = 128;

inline uint16_t entry_length(uint64_t entry)
{
    return static_cast<uint16_t>(entry & 31);
}
inline int16_t entry_value(uint32_t entry)
{
    return static_cast<int16_t>(entry >> LOOKAHEAD_VALUE_SHIFT);
}
inline uint16_t entry_advance(uint32_t entry)
{
    return static_cast<uint8_t>(entry >> LOOKAHEAD_ADVANCE_SHIFT);
}
static_assert(LOOKAHEAD_BITS < 32, "lengths are kept in five bits");

// A DC size category past 16 exists only in a corrupt table: it is taken
// as 0 (no difference), which keeps every table index in range.
inline uint16_t dc_size(uint16_t symbol)
{
    return symbol > 16 ? 0 : symbol;
}

// How far an AC symbol moves the zigzag index: run + 1 for a coefficient,
// 16 for ZRL, 0 for EOB (and any other size-0 symbol, which ends the block
// too).
inline uint16_t zigzag_advance(uint16_t symbol)
{
    const uint16_t size = symbol & 15, run = (symbol >> 4) & 15;
    return size != 0 ? static_cast<uint16_t>(run + 1) : run == 15 ? 16 : 0;
}

// The same as the lookahead entries and Coefficient give it: ADVANCE_ENDS
// where the symbol ends the block.
inline uint16_t coefficient_advance(uint16_t symbol)
{
    const uint16_t advance = zigzag_advance(symbol);
    return advance == 0 ? ADVANCE_ENDS : advance;
}

// Every code of up to `width` bits, as T.81 DECODE finds it in the
// `width`-bit continuations of the data: `code(next, length, symbol)` for
// the 1 << (width - length) continuations from `next` on that begin with
// it. Returns where the continuations that no length up to `width` settles
// begin (they run to the end).
//
// DECODE finds the continuation `next` at the first length L (from the
// shortest) whose first L bits are below code_limit[L], that is where next
// is below code_limit[L] << (width - L). So the lengths split the
// continuations into runs from low to high, each run a whole number of
// codes of its length, and the continuations past the last run are settled
// by no length up to `width`.
template <uint16_t width, typename Code> uint32_t for_each_code_within(const HuffmanTable& table, Code code)
{
    constexpr uint32_t ALL = 1u << width;
    uint32_t settled = 0; // continuations below this are settled
    for (uint16_t length = table.shortest_length; length <= width; ++length) {
        const uint16_t spare = static_cast<uint16_t>(width - length);
        uint32_t end = uint32_t{table.code_limit[length]} << spare;
        if (end > ALL)
            end = ALL;
        for (uint32_t next = settled; next < end; next += 1u << spare)
            code(next, length, symbol_of(table, length, static_cast<uint16_t>(next >> spare)));
        if (end > settled)
            settled = end;
    }
    return settled;
}

// AC lookahead entries (AcLookahead) hold the fields of those above, moved
// so that a whole entry can give a second coefficient: bits 0 to 4 the
// length to take, bit 6 whole, bits 8 to 15 the first coefficient's
// advance, bits 16 to 23 the second's (0 when there is none), bits 24 to
// 28 the first's own length, bits 32 to 47 its value and bits 48 to 63 the
// second's (the first's again when there is none: storing it twice in the
// same place changes nothing). An entry that is not whole keeps its code
// length in bits 0 to 4 and its symbol in bits 32 to 47.
constexpr int PAIR_ADVANCE_SHIFT = 16;
constexpr int PAIR_FIRST_LENGTH_SHIFT = 24;
constexpr int PAIR_VALUE_SHIFT = 32;
constexpr int PAIR_SECOND_VALUE_SHIFT = 48;

// A DC entry (coefficients false) or an AC entry of one coefficient.
// `length`: of the code, or of code and magnitude for a whole entry;
// `value`: the symbol, or the extended value for a whole entry.
template <bool coefficients>
inline auto lookahead_entry(bool whole, uint16_t length, uint16_t advance, uint16_t value)
{
    if constexpr (coefficients) {
        if (!whole)
            return uint64_t{length} | uint64_t{value} << PAIR_VALUE_SHIFT;
        return uint64_t{length} | LOOKAHEAD_WHOLE | uint64_t{advance} << LOOKAHEAD_ADVANCE_SHIFT |
               uint64_t{length} << PAIR_FIRST_LENGTH_SHIFT | uint64_t{value} << PAIR_VALUE_SHIFT |
               uint64_t{value} << PAIR_SECOND_VALUE_SHIFT;
    } else {
        return uint32_t{length} | (whole ? LOOKAHEAD_WHOLE : 0) | uint32_t{value} << LOOKAHEAD_VALUE_SHIFT;
    }
}

// The outcome of T.81 DECODE for every LOOKAHEAD_BITS-bit continuation of
// the data, as far as it is settled within those bits: so the lookup gives
// exactly what huffman_decode (and RECEIVE and EXTEND after it) give,
// whatever the table holds. One coefficient an entry for an AC table.
template <bool coefficients, typename Entry> void build_lookahead(const HuffmanTable& table, Entry* entries)
{
    const uint32_t settled =
        for_each_code_within<LOOKAHEAD_BITS>(table, [&](uint32_t next, uint16_t length, uint16_t symbol) {
            const uint16_t spare = static_cast<uint16_t>(LOOKAHEAD_BITS - length);
            const uint16_t size = coefficients ? symbol & 15 : dc_size(symbol);
            Entry* run = &entries[next];
            if (symbol > 0xFF || length + size > LOOKAHEAD_BITS) {
                const Entry entry = lookahead_entry<coefficients>(false, length, 0, symbol);
                for (uint32_t k = 0; k < (1u << spare); ++k)
                    run[k] = entry;
                return;
            }
            const uint16_t total = static_cast<uint16_t>(length + size);
            const uint16_t advance = coefficients ? coefficient_advance(symbol) : 0;
            if (size == 0) {
                const Entry entry = lookahead_entry<coefficients>(true, total, advance, 0);
                for (uint32_t k = 0; k < (1u << spare); ++k)
                    run[k] = entry;
                return;
            }
            // The magnitude's bits follow the code; the bits after them do not
            // matter.
            const uint16_t after = static_cast<uint16_t>(spare - size);
            for (uint32_t k = 0; k < (1u << spare); ++k) {
                const uint16_t magnitude = static_cast<uint16_t>(k >> after);
                run[k] = lookahead_entry<coefficients>(true, total, advance,
                                                       static_cast<uint16_t>(extend(magnitude, size)));
            }
        });
    for (uint32_t next = settled; next < (1u << LOOKAHEAD_BITS); ++next)
        entries[next] = 0;
}

// Pairs are added for a frame of this many blocks or more: adding them
// costs what a few hundred blocks gain.
constexpr uint32_t PAIR_BLOCKS = 1024;

// Adds to each whole AC entry whose first coefficient does not end the
// block the coefficient after it, where that one's code and magnitude
// bits also fit the LOOKAHEAD_BITS bits: the entry of those bits (the rest
// zero) then depends only on bits that the lookup has. In place: an entry
// read for its first coefficient is the same whether it was given its
// second already or not.
void add_pairs(AcLookahead& lookahead)
{
    constexpr uint32_t ALL = 1u << LOOKAHEAD_BITS;
    constexpr uint64_t FIRST_FIELDS = LOOKAHEAD_WHOLE | uint64_t{255} << LOOKAHEAD_ADVANCE_SHIFT |
                                      uint64_t{31} << PAIR_FIRST_LENGTH_SHIFT |
                                      uint64_t{0xFFFF} << PAIR_VALUE_SHIFT;
    for (uint32_t next = 0; next < ALL; ++next) {
        const uint64_t entry = lookahead.entries[next];
        const uint32_t length = (entry >> PAIR_FIRST_LENGTH_SHIFT) & 31;
        if (!(entry & LOOKAHEAD_WHOLE) || ((entry >> LOOKAHEAD_ADVANCE_SHIFT) & 255) == ADVANCE_ENDS ||
            length >= LOOKAHEAD_BITS)
            continue;
        const uint64_t second = lookahead.entries[(next << length) & (ALL - 1)];
        const uint32_t second_length = (second >> PAIR_FIRST_LENGTH_SHIFT) & 31;
        if (!(second & LOOKAHEAD_WHOLE) || length + second_length > LOOKAHEAD_BITS)
            continue;
        lookahead.entries[next] = (entry & FIRST_FIELDS) | (length + second_length) |
                                  ((second >> LOOKAHEAD_ADVANCE_SHIFT) & 255) << PAIR_ADVANCE_SHIFT |
                                  ((second >> PAIR_VALUE_SHIFT) & 0xFFFF) << PAIR_SECOND_VALUE_SHIFT;
    }
}

// The chains of HuffmanSkip. First each SKIP_BITS-bit continuation gets
// the chain of its first coefficient alone, when its code is settled
// within those bits (its magnitude bits may run past them: stepping over
// needs only their number); then the chain of an r-bit continuation is its
// first coefficient, when its code is settled within the r bits, followed,
// when the coefficient ends within them, by the chain of the bits after
// it, which is shorter and so already made. A settled code does not
// depend on the bits after it, so the first coefficient of r bits is that
// of the same bits followed by zeros.
// A chain: the total length in bits 0 to 4 (at most SKIP_BITS, and 15 more
// for the last magnitude; bit 5 clear, so that the chain itself is the
// count of a 64-bit shift), the moves in bits 6 to 13, and bit 14 when the
// chain ends the block.
constexpr uint16_t SKIP_LENGTH_MASK = 31;
constexpr int SKIP_ADVANCE_SHIFT = 6;
constexpr uint16_t SKIP_ENDS = 1u << 14;
// Where not even the first code is settled: moves that no block has room
// for, so that the test of room turns it down too.
constexpr uint16_t SKIP_NONE = 255u << SKIP_ADVANCE_SHIFT;
static_assert(SKIP_BITS + 15 <= SKIP_LENGTH_MASK, "a chain's length fits its five bits");

void build_skip(const HuffmanTable& table, HuffmanSkip& skip)
{
    constexpr uint32_t ALL = 1u << SKIP_BITS;
    uint16_t* full = skip.chains + ALL;
    // The code length of each continuation's first coefficient.
    uint8_t code_lengths[ALL];
    const uint32_t settled =
        for_each_code_within<SKIP_BITS>(table, [&](uint32_t next, uint16_t length, uint16_t symbol) {
            const uint16_t size = symbol & 15;
            uint16_t chain = SKIP_NONE;
            if (symbol <= 0xFF) {
                const uint16_t advance = zigzag_advance(symbol);
                chain = static_cast<uint16_t>((length + size) | advance << SKIP_ADVANCE_SHIFT |
                                              (advance == 0 ? SKIP_ENDS : 0));
            }
            for (uint32_t k = 0; k < (1u << (SKIP_BITS - length)); ++k) {
                full[next + k] = chain;
                code_lengths[next + k] = static_cast<uint8_t>(length);
            }
        });
    for (uint32_t next = settled; next < ALL; ++next) {
        full[next] = SKIP_NONE;
        code_lengths[next] = 0;
    }

    // chain = first coefficient, then the chain of the `rest` bits after it.
    auto joined = [&](uint16_t first, uint16_t rest_bits, uint32_t rest) -> uint16_t {
        if ((first & SKIP_ENDS) || rest_bits == 0)
            return first;
        const uint16_t after = skip.chains[(1u << rest_bits) + rest];
        if (after == SKIP_NONE)
            return first;
        return static_cast<uint16_t>((first + (after & ~SKIP_ENDS)) | (after & SKIP_ENDS));
    };
    // The full width last, in place: each of its chains reads only its own
    // first coefficient and the shorter chains.
    skip.chains[0] = skip.chains[1] = SKIP_NONE;
    for (uint16_t r = 1; r <= SKIP_BITS; ++r) {
        for (uint32_t y = 0; y < (1u << r); ++y) {
            const uint16_t first = full[y << (SKIP_BITS - r)];
            const uint16_t length = first & SKIP_LENGTH_MASK;
            uint16_t chain = SKIP_NONE;
            if (first != SKIP_NONE && code_lengths[y << (SKIP_BITS - r)] <= r) {
                const uint16_t rest_bits = length < r ? static_cast<uint16_t>(r - length) : 0;
                chain = joined(first, rest_bits, y & ((1u << rest_bits) - 1));
            }
            skip.chains[(1u << r) + y] = chain;
        }
    }
    skip.ready = 1;
}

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
    const uint32_t single = static_cast<uint32_t>(entry & 31) |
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

inline uint16_t first_advance(uint64_t entry)
{
    return static_cast<uint8_t>(entry >> LOOKAHEAD_ADVANCE_SHIFT);
}
inline uint16_t second_advance(uint64_t entry)
{
    return static_cast<uint8_t>(entry >> PAIR_ADVANCE_SHIFT);
}
inline int16_t first_value(uint64_t entry)
{
    return static_cast<int16_t>(entry >> PAIR_VALUE_SHIFT);
}
inline int16_t second_value(uint64_t entry)
{
    return static_cast<int16_t>(entry >> PAIR_SECOND_VALUE_SHIFT);
}

// Takes the bits of an entry's first coefficient only.
inline void consume_first(Bits& bits, uint64_t entry)
{
    const uint16_t length = (entry >> PAIR_FIRST_LENGTH_SHIFT) & 31;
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

// Where the DC predictor of each frame component is kept during a scan:
// in the component (ComponentSpec::dc_predictor), or apart from the frame
// header while the second core decodes (keep_dc_predictors_apart).
int16_t* g_predictors[4] = {
    &g_state.frame.components[0].dc_predictor, &g_state.frame.components[1].dc_predictor,
    &g_state.frame.components[2].dc_predictor, &g_state.frame.components[3].dc_predictor};

inline Tables tables_of(const ScanComponent& entry, const ComponentSpec& component)
{
    return {&g_state.dc_huffman_tables[entry.dc_table & 1],
            &g_state.ac_huffman_tables[entry.ac_table & 1],
            &g_state.dc_lookahead[entry.dc_table & 1],
            &g_state.ac_lookahead[entry.ac_table & 1],
            &g_state.ac_skip[entry.ac_table & 1],
            &g_state.quant_tables[component.quant_table & 3],
            g_places[component.quant_table & 3],
            g_predictors[entry.component_index & 3]};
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
    g_take_stuffed = in.position == 0 || in.data[in.position - 1] != 0xFF;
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
        g_predictors[k] = &g_state.frame.components[k].dc_predictor;
    look_up_scan_tables();
}

void keep_dc_predictors_apart()
{
    for (uint16_t k = 0; k < 4; ++k) {
        g_state.second_core.dc_predictors[k] = *g_predictors[k];
        g_predictors[k] = &g_state.second_core.dc_predictors[k];
    }
    look_up_scan_tables();
}

void finish_entropy_data()
{
    for (uint16_t k = 0; k < 4; ++k) {
        int16_t* own = &g_state.frame.components[k].dc_predictor;
        *own = *g_predictors[k];
        g_predictors[k] = own;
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
        *g_predictors[i] = 0;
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

void decode_span_mcu(uint16_t decoder, CodedMcu& mcu, SpanMcu kind)
{
    SpanDecoder& d = g_span_decoders[decoder % SPAN_DECODERS];
    const SpanSource src{&d.in};
    Bits bits = d.bits;
    int16_t* values = mcu.blocks[0];
    uint16_t j = 0;
    for (uint16_t b = 0; b < g_mcu_block_count; ++b) {
        const McuBlock& block = d.blocks[b];
        const Tables& t = *block.tables;
        switch (kind) {
        case SpanMcu::full:
            mcu.forms[b] = decode_block_here<true>(bits, mcu.blocks[b], t, src);
            break;
        case SpanMcu::first_component:
            if (block.entry == 0) {
                mcu.forms[j] = decode_block_here<true>(bits, mcu.blocks[j], t, src);
                ++j;
            } else {
                dc_difference(src, bits, t);
                skip_ac_here(bits, t, src);
            }
            break;
        case SpanMcu::dc_only: {
            int16_t dc_value = static_cast<int16_t>(decode_dc(src, bits, t) * t.quant->values[0]);
            values[j++ & 63] = static_cast<int16_t>(dc_value / 8);
            skip_ac_here(bits, t, src);
            break;
        }
        case SpanMcu::step_over:
            step_over_block(bits, t, src);
            break;
        }
    }
    d.bits = bits;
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
        *g_predictors[k] = end.predictors[k];
}
