#include "decoder/interval_decoder.h"

#include "decoder/idct.h"

namespace {

// The MCU's blocks scaled and transformed in place, as the first core
// completes coded blocks.
void complete_in_place(CodedMcu& mcu, const IntervalScan& scan)
{
    const int16_t* from[64];
    int16_t* to[64];
    for (uint16_t j = 0; j < scan.block_count; ++j) {
        from[j] = mcu.blocks[j];
        to[j] = mcu.blocks[j];
    }
    complete_blocks({from, mcu.forms, scan.steps, to, scan.block_count});
}

} // namespace

namespace {

// An interval found by speculative decoding: from its start to the next
// one's, which it must reach with the same point and predictors.
ChunkEnd decode_speculative_interval(uint16_t decoder, uint32_t k, CodedMcu* mcus, bool last)
{
    const IntervalScan& scan = g_interval_scan;
    ChunkEnd result{};
    const IntervalStart& start = scan.starts[k];
    const IntervalStart& next = scan.starts[k + 1];
    start_span_within(decoder, scan.data, start.position, scan.size, start.bit_count, start.predictors);
    uint32_t column = start.first_mcu % scan.columns;
    for (uint32_t m = start.first_mcu; m < next.first_mcu; ++m) {
        CodedMcu& mcu = mcus[m - start.first_mcu];
        mcu.restart_trace = -1;
        const bool skipped = scan.skipped[column] != 0;
        decode_span_mcu(decoder, mcu, skipped ? SpanMcu::step_over : scan.kind);
        if (span_overran(decoder))
            return result;
        if (!skipped && scan.kind != SpanMcu::dc_only)
            complete_in_place(mcu, scan);
        if (++column == scan.columns)
            column = 0;
    }
    const SpanEnd end = finish_span(decoder);
    if (!last) {
        bool same = end.position == next.position && end.bit_count == next.bit_count;
        // Decoding the first component only, the others' are not kept.
        for (uint16_t c = 0; c < 4; ++c)
            if ((scan.kind != SpanMcu::first_component || c == scan.first_component) &&
                end.predictors[c] != next.predictors[c])
                same = false;
        if (!same)
            return result;
    }
    result.clean_mcus = next.first_mcu - start.first_mcu;
    result.end = end;
    result.whole = true;
    return result;
}

} // namespace

ChunkEnd decode_interval_chunk(uint16_t decoder, uint32_t chunk, CodedMcu* mcus, bool last)
{
    const IntervalScan& scan = g_interval_scan;
    if (scan.interval == 0)
        return decode_speculative_interval(decoder, chunk, mcus, last);
    ChunkEnd result{};
    const uint32_t first_interval = chunk * scan.intervals_per_chunk;
    uint32_t last_interval = first_interval + scan.intervals_per_chunk;
    if (last_interval > scan.interval_count)
        last_interval = scan.interval_count;
    const uint32_t first_mcu = first_interval * scan.interval;
    for (uint32_t k = first_interval; k < last_interval; ++k) {
        const IntervalSpan& span = scan.spans[k];
        start_span(decoder, scan.data, span.start, span.end, k == 0 ? scan.first_predictors : nullptr);
        const uint32_t from = k * scan.interval;
        uint32_t to = from + scan.interval;
        if (to > scan.mcus)
            to = scan.mcus;
        uint32_t column = from % scan.columns;
        for (uint32_t m = from; m < to; ++m) {
            CodedMcu& mcu = mcus[m - first_mcu];
            mcu.restart_trace = -1;
            if (m == from && k > 0 && scan.trace)
                mcu.restart_trace = static_cast<int16_t>((k - 1) & 7);
            const bool skipped = scan.skipped[column] != 0;
            decode_span_mcu(decoder, mcu, skipped ? SpanMcu::step_over : scan.kind);
            // Past the data one core meets the marker: it stops there.
            if (span_overran(decoder))
                return result;
            if (!skipped && scan.kind != SpanMcu::dc_only)
                complete_in_place(mcu, scan);
            if (++column == scan.columns)
                column = 0;
        }
        const SpanEnd end = finish_span(decoder);
        result.clean_mcus = to - first_mcu;
        result.end = end;
        // One core looks for the next marker from here on: a stuffed FF on
        // the way is where it stops.
        if (to < scan.mcus) {
            for (uint32_t at = end.position; at < span.end; ++at)
                if (scan.data[at] == 0xFF)
                    return result;
        }
    }
    result.whole = true;
    return result;
}
