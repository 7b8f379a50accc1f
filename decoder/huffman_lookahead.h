// The tables derived from a Huffman table for the decoding loops: the
// lookahead entries (one or two coefficients a lookup) and the chains that
// step over a block's AC data, with the layout of their packed entries.
#pragma once
#include <cstdint>

#include "core/program_state.h"

namespace entropy_detail {

// The symbol of a code that the table holds.
inline uint16_t symbol_of(const HuffmanTable& table, uint16_t length, uint16_t code)
{
    if (code < 1024)
        return table.symbol_by_code[code];
    // Masked so that an over-subscribed table cannot index past `symbols`.
    return table.symbols[(table.first_index[length] + code - table.first_code[length]) & 0xFF];
}

// The packed entries of the derived tables, laid out once here.
//
// A lookahead entry (HuffmanLookahead, 32 bits) is 0 where no code is
// settled within LOOKAHEAD_BITS bits; otherwise
//   bits 0-4    the code's length (never 0), or for a whole entry the length
//               of code and magnitude bits together (ENTRY_LENGTH_MASK)
//   bit 6       whole (LOOKAHEAD_WHOLE): the difference (DC tables) or the
//               coefficient (AC tables) lies within LOOKAHEAD_BITS bits
//   bits 16-31  the symbol, or for a whole entry the extended value (0 for a
//               size of 0) (LOOKAHEAD_VALUE_SHIFT)
// An AC lookahead entry (AcLookahead, 64 bits) moves those fields so that a
// whole entry can give a second coefficient:
//   bits 0-4    the length to take; bit 6 whole
//   bits 8-15   the first coefficient's advance of the zigzag index
//               (coefficient_advance; LOOKAHEAD_ADVANCE_SHIFT)
//   bits 16-23  the second's advance, 0 when there is none (PAIR_ADVANCE_SHIFT)
//   bits 24-28  the first's own length (PAIR_FIRST_LENGTH_SHIFT)
//   bits 32-47  its value (PAIR_VALUE_SHIFT), or the code's symbol in an
//               entry that is not whole
//   bits 48-63  the second's value, the first's again when there is none:
//               storing it twice changes nothing (PAIR_SECOND_VALUE_SHIFT)
// A skip chain (HuffmanSkip, 16 bits):
//   bits 0-4    the total length, at most SKIP_BITS and 15 more for the last
//               magnitude (SKIP_LENGTH_MASK)
//   bits 6-13   the sum of the moves of the zigzag index (SKIP_ADVANCE_SHIFT)
//   bit 14      the chain ends the block (SKIP_ENDS)
// In each the length sits lowest and bit 5 is always clear, so that the
// entry itself is the count of a 64-bit shift: taking the bits is what the
// next lookup waits for.
constexpr uint32_t ENTRY_LENGTH_MASK = 31;
constexpr uint32_t LOOKAHEAD_WHOLE = 1u << 6;
constexpr int LOOKAHEAD_ADVANCE_SHIFT = 8;
constexpr int LOOKAHEAD_VALUE_SHIFT = 16;
constexpr int PAIR_ADVANCE_SHIFT = 16;
constexpr int PAIR_FIRST_LENGTH_SHIFT = 24;
constexpr int PAIR_VALUE_SHIFT = 32;
constexpr int PAIR_SECOND_VALUE_SHIFT = 48;
constexpr uint16_t SKIP_LENGTH_MASK = 31;
constexpr int SKIP_ADVANCE_SHIFT = 6;
constexpr uint16_t SKIP_ENDS = 1u << 14;
// Where not even the first code is settled: moves that no block has room
// for, so that the test of room turns it down too.
constexpr uint16_t SKIP_NONE = 255u << SKIP_ADVANCE_SHIFT;
// The advance of a symbol that ends the block: past every index that a
// run can reach (63 + 16), so that one test of the index after the move
// finds both the end of the block and a run that leaves it.
constexpr uint16_t ADVANCE_ENDS = 128;
static_assert(LOOKAHEAD_BITS < 32, "lengths are kept in five bits");
static_assert(SKIP_BITS + 15 <= SKIP_LENGTH_MASK, "a chain's length fits its five bits");

inline uint16_t entry_length(uint64_t entry)
{
    return static_cast<uint16_t>(entry & ENTRY_LENGTH_MASK);
}
inline int16_t entry_value(uint32_t entry)
{
    return static_cast<int16_t>(entry >> LOOKAHEAD_VALUE_SHIFT);
}
inline uint16_t entry_advance(uint32_t entry)
{
    return static_cast<uint8_t>(entry >> LOOKAHEAD_ADVANCE_SHIFT);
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
// whatever the table holds. One coefficient an entry for an AC table
// (coefficients true, Entry uint64_t), a DC table's (false, uint32_t).
template <bool coefficients, typename Entry> void build_lookahead(const HuffmanTable& table, Entry* entries);

// Adds to each whole AC entry whose first coefficient does not end the
// block the coefficient after it, where that one's code and magnitude
// bits also fit the LOOKAHEAD_BITS bits.
void add_pairs(AcLookahead& lookahead);

// The chains of HuffmanSkip for `table`; sets skip.ready.
void build_skip(const HuffmanTable& table, HuffmanSkip& skip);

} // namespace entropy_detail
