#include "decoder/interval_decoder.h"

#include <cstring>

#include "decoder/colour.h"
#include "decoder/idct.h"
#include "decoder/kernels.h"
#include "platform/worker.h"

namespace {

// The samples of an MCU laid out as McuBlocks lays them (the kernels read
// a column of blocks as one run), for as many scan components as convert.
struct ConvertedBlocks {
    alignas(32) int16_t blocks[3][16][64];
};

// Converts the samples as convert_mcu_11, _21 and _22 convert g_state.mcu,
// into `lines` from column 0.
void convert_samples(const ConvertedBlocks& samples, const IntervalScan& scan, uint8_t* const* lines)
{
    const auto& b = samples.blocks;
    switch (scan.convert) {
    case McuConvert::full_11:
        g_kernels.convert_rows_full(b[0][0], b[1][0], b[2][0], lines, 0);
        break;
    case McuConvert::half_21:
        g_kernels.convert_rows_half({b[0][0], b[0][4], b[1][0], b[2][0], 0}, lines, 0, 8);
        break;
    case McuConvert::half_22:
        g_kernels.convert_rows_half({b[0][0], b[0][4], b[1][0], b[2][0], 1}, lines, 0, 16);
        break;
    case McuConvert::none:
        break;
    }
}

} // namespace

void complete_in_place(CodedMcu& mcu, const IntervalScan& scan)
{
    const int16_t* from[64];
    int16_t* to[64];
    if (scan.convert == McuConvert::none) {
        for (uint16_t j = 0; j < scan.block_count; ++j) {
            from[j] = mcu.blocks[j];
            to[j] = mcu.blocks[j];
        }
        complete_blocks({from, mcu.forms, scan.steps, to, scan.block_count});
        return;
    }
    ConvertedBlocks samples;
    for (uint16_t j = 0; j < scan.block_count; ++j) {
        const uint8_t place = scan.places[j];
        from[j] = mcu.blocks[j];
        to[j] = samples.blocks[(place >> 4) % 3][place & 15];
    }
    complete_blocks({from, mcu.forms, scan.steps, to, scan.block_count});
    // At most 16 rows of 48 bytes, which the MCU's blocks hold (two bytes a
    // sample, and a luma and at least half a chroma sample a pixel).
    alignas(32) uint8_t rgb[16 * 48];
    const uint16_t row_bytes = converted_row_bytes(scan);
    uint8_t* lines[16];
    for (uint16_t r = 0; r < 16; ++r)
        lines[r] = rgb + r * row_bytes;
    convert_samples(samples, scan, lines);
    std::memcpy(mcu.blocks[0], rgb, static_cast<size_t>(row_bytes) * 8 * scan.max_v);
}

ChunkEnd decode_interval_chunk(uint16_t decoder, uint32_t chunk, CodedMcu* mcus)
{
    const IntervalScan& scan = g_interval_scan;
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

uint32_t wait_for_signal(uint16_t signal)
{
    for (;;) {
        const uint32_t bell = worker::bell();
        const uint32_t value = worker::signal_value(signal);
        if (value != 0)
            return value;
        worker::wait_bell(bell);
    }
}
