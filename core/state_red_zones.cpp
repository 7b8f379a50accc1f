// The red zones of the state block in the sanitizer builds (see
// core/program_state.h); the normal build compiles nothing here.
#include "core/program_state.h"

#if defined(KIRIMON_STATE_RED_ZONES)
#include <algorithm>
#include <cstring>
#include <sanitizer/asan_interface.h>

namespace {

bool poisoned_at(const uint8_t* at)
{
    return __asan_address_is_poisoned(at) != 0;
}

// The zone comes as a reference to an array, so that sizeof gives its full length and not that of
// a pointer.
void mark(uint8_t (&zone)[STATE_RED_ZONE_BYTES], bool poisoned)
{
    if (poisoned)
        ASAN_POISON_MEMORY_REGION(zone, sizeof zone);
    else
        ASAN_UNPOISON_MEMORY_REGION(zone, sizeof zone);
}

void mark(HuffmanTable& t, bool poisoned)
{
    mark(t.after_code_counts, poisoned);
    mark(t.after_first_code, poisoned);
    mark(t.after_code_limit, poisoned);
    mark(t.after_first_index, poisoned);
    mark(t.after_symbol_by_code, poisoned);
    mark(t.after_symbols, poisoned);
}

} // namespace

// Copies in runs that are addressable on both sides, since a plain memcpy over a poisoned zone
// would be reported. Offsets stay the same in both buffers, zones included. With bytes = 200 and a
// zone at 100 to 115 of `to` only, it copies 0 to 99, steps over 16 bytes, then copies 116 to 199.
void copy_around_red_zones(void* to, const void* from, size_t bytes)
{
    if (to == from)
        return;
    uint8_t* out = static_cast<uint8_t*>(to);
    const uint8_t* in = static_cast<const uint8_t*>(from);
    size_t at = 0;
    while (at < bytes) {
        // The longest run from here that is addressable on both sides.
        const void* out_stop = __asan_region_is_poisoned(out + at, bytes - at);
        // The sanitizer's call takes a pointer to non-const, hence the cast.
        const void* in_stop = __asan_region_is_poisoned(const_cast<uint8_t*>(in) + at, bytes - at);
        size_t end = bytes;
        if (out_stop)
            end = std::min(end, static_cast<size_t>(static_cast<const uint8_t*>(out_stop) - out));
        if (in_stop)
            end = std::min(end, static_cast<size_t>(static_cast<const uint8_t*>(in_stop) - in));
        // When the byte at `at` is itself poisoned, end equals at and nothing is copied; the loop
        // below then steps over it, so each pass advances.
        std::memmove(out + at, in + at, end - at);
        at = end;
        // A byte poisoned only in the source cannot be read, so its destination becomes 0; a
        // poisoned destination byte is left untouched.
        for (; at < bytes && (poisoned_at(out + at) || poisoned_at(in + at)); ++at)
            if (!poisoned_at(out + at))
                out[at] = 0;
    }
}

// Sets or lifts the poison on the zones named here; one missing from the list would keep its
// state, and an overrun into it could go unnoticed.
void poison_state_red_zones(bool poisoned)
{
    ProgramState& s = g_state;
    mark(s.run.after_path, poisoned);
    mark(s.run.after_prefix, poisoned);
    mark(s.run.after_search, poisoned);
    mark(s.input.after_data, poisoned);
    mark(s.segment.after_data, poisoned);
    mark(s.frame.after_components, poisoned);
    mark(s.scan.after_components, poisoned);
    for (HuffmanTable& t : s.dc_huffman_tables)
        mark(t, poisoned);
    mark(s.after_dc_huffman_tables, poisoned);
    for (HuffmanTable& t : s.ac_huffman_tables)
        mark(t, poisoned);
    mark(s.after_ac_huffman_tables, poisoned);
    for (QuantTable& t : s.quant_tables)
        mark(t.after_values, poisoned);
    mark(s.after_quant_tables, poisoned);
    for (HuffmanLookahead& l : s.dc_lookahead)
        mark(l.after_entries, poisoned);
    mark(s.after_dc_lookahead, poisoned);
    for (AcLookahead& l : s.ac_lookahead)
        mark(l.after_entries, poisoned);
    mark(s.after_ac_lookahead, poisoned);
    for (HuffmanSkip& k : s.ac_skip)
        mark(k.after_chains, poisoned);
    mark(s.after_ac_skip, poisoned);
    mark(s.mcu.after_blocks, poisoned);
    mark(s.lines.after_rows, poisoned);
    mark(s.fit.after_column_sums, poisoned);
    for (KeyDefinition& k : s.keys.entries) {
        mark(k.after_new_definition, poisoned);
        mark(k.after_saved_definition, poisoned);
    }
    mark(s.keys.after_entries, poisoned);
    mark(s.dc_predictor_places.after_of, poisoned);
    mark(s.block_ahead.after_data, poisoned);
}

#endif
