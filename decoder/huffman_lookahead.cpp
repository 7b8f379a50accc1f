#include "decoder/huffman_lookahead.h"

#include "decoder/bit_reader.h"

namespace entropy_detail {

namespace {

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

} // namespace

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

template void build_lookahead<false, uint32_t>(const HuffmanTable& table, uint32_t* entries);
template void build_lookahead<true, uint64_t>(const HuffmanTable& table, uint64_t* entries);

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
        const uint32_t length = (entry >> PAIR_FIRST_LENGTH_SHIFT) & ENTRY_LENGTH_MASK;
        if (!(entry & LOOKAHEAD_WHOLE) || ((entry >> LOOKAHEAD_ADVANCE_SHIFT) & 255) == ADVANCE_ENDS ||
            length >= LOOKAHEAD_BITS)
            continue;
        const uint64_t second = lookahead.entries[(next << length) & (ALL - 1)];
        const uint32_t second_length = (second >> PAIR_FIRST_LENGTH_SHIFT) & ENTRY_LENGTH_MASK;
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

} // namespace entropy_detail
