/*
 * Finds markers in entropy data by one forward search for FF bytes, which the splitter repeats
 * from just past each restart marker it accepts.
 */
#include "decoder/restart_intervals.h"

#include <cstring>

namespace {

// The first FF at or after `from` that is not a stuffed one, or `size`.
uint32_t marker_at_or_after(const uint8_t* data, uint32_t size, uint32_t from)
{
    while (from < size) {
        const void* found = std::memchr(data + from, 0xFF, size - from);
        if (found == nullptr)
            return size;
        const uint32_t at = static_cast<uint32_t>(static_cast<const uint8_t*>(found) - data);
        // An FF in the last byte counts as a marker, so nothing at or past size is read.
        if (at + 1 >= size || data[at + 1] != 0)
            return at;
        from = at + 2;
    }
    return size;
}

} // namespace

uint32_t entropy_data_end(const uint8_t* data, uint32_t size)
{
    return marker_at_or_after(data, size, 0);
}

uint32_t split_restart_intervals(const uint8_t* data, uint32_t size, uint32_t wanted, IntervalSpan* spans)
{
    uint32_t count = 0;
    uint32_t start = 0;
    while (count < wanted) {
        const uint32_t end = marker_at_or_after(data, size, start);
        spans[count++] = {start, end};
        if (count == wanted)
            break;
        // If no marker was found, end is size and the check below stops the split.
        uint32_t at = end + 1;
        while (at < size && data[at] == 0xFF)
            ++at;
        // count includes the span just stored: the first needs D0 after it, the eighth D7, the
        // ninth D0 again.
        if (at >= size || data[at] != 0xD0 + ((count - 1) & 7))
            break;
        start = at + 1;
    }
    return count;
}
