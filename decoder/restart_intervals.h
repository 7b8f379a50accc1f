// The restart intervals of a scan's entropy data held in memory: where
// each begins and where the marker after it begins, found ahead of the
// decoding so that several cores can decode intervals at once.
#pragma once
#include <cstdint>

struct IntervalSpan {
    uint32_t start; // the interval's first byte
    uint32_t end;   // the first FF of the marker after it (or the end of the data)
};

// At most this many intervals are split (2 MB of spans); a scan of more is
// decoded as it comes.
constexpr uint32_t MAX_INTERVALS = 262144;

// Splits data[0, size) into up to `wanted` intervals, the first at 0. An
// interval is taken only where the one before it ends in RSTn with n the
// next in turn (after any FF fill bytes), so that each interval counted
// begins as a restart of the scan in order would begin it; the last one
// runs to the first marker after it, whatever that is. Returns how many.
// Where the data end: the first FF that is not a stuffed one, or `size`.
uint32_t entropy_data_end(const uint8_t* data, uint32_t size);

uint32_t split_restart_intervals(const uint8_t* data, uint32_t size, uint32_t wanted, IntervalSpan* spans);
