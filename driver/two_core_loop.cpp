#include "driver/mcu_loops.h"

#include <cstring>

#include "core/console.h"
#include "core/messages.h"
#include "core/program_state.h"
#include "core/second_core.h"
#include "decoder/colour.h"
#include "decoder/entropy.h"
#include "decoder/idct.h"
#include "decoder/interval_decoder.h"
#include "decoder/interval_pool.h"
#include "decoder/mcu_ring.h"
#include "display/display_state.h"
#include "display/setup.h"
#include "driver/key_takeover.h"
#include "output/output_blocks.h"
#include "output/output_eighth.h"
#include "output/output_fit.h"
#include "output/output_full.h"
#include "output/output_half.h"
#include "parser/frame_header.h"
#include "parser/markers.h"
#include "platform/dos.h"
#include "platform/worker.h"

namespace {

// An MCU row begins: the keyboard poll of every row, and block mode's row
// set-up. Returns the row's first picture row.
int16_t begin_mcu_row(uint32_t row)
{
    const McuPlan& plan = g_plan;
    const int16_t r = static_cast<int16_t>(static_cast<int32_t>(row) * plan.mh);
    dos::console_status();
    if (plan.pipeline.rows == RowStep::blocks)
        begin_block_row(r);
    return r;
}

} // namespace

namespace {

// The MCU loop on two cores. The second core decodes every MCU ahead, as the
// loop on one core would (the same decoder, the same MCUs stepped over),
// and hands it over coded; the first core completes the inverse DCT and
// does all the rest in the same order as on one core: the keyboard poll,
// the conversion or drawing, the row outputs, every DOS and port call.
// The second core's job.
void decode_ahead(void*)
{
    const McuPlan& plan = g_plan;
    SecondCore& core = g_state.second_core;
    // MCUs of one block go a run of columns at a time, the columns stepped
    // over and those decoded in runs of their own.
    const bool runs = plan.pipeline.decoder == Decoder::full && single_block_mcus();
    uint32_t m = 0;
    for (uint32_t row = 0; row < plan.rows; ++row) {
        if (runs) {
            for (uint32_t c = 0; c < plan.columns;) {
                uint32_t end = c + 1;
                while (end < plan.columns && plan.skipped[end] == plan.skipped[c])
                    ++end;
                decode_single_block_run(m, end - c, plan.skipped[c] != 0);
                m += end - c;
                c = end;
            }
            continue;
        }
        for (uint32_t c = 0; c < plan.columns; ++c, ++m) {
            CodedMcu& mcu = claim_mcu(m);
            core.restart_trace = -1;
            if (plan.skipped[c]) {
                skip_mcu();
            } else {
                switch (plan.pipeline.decoder) {
                case Decoder::full:
                    decode_mcu_coded(mcu);
                    break;
                case Decoder::mono:
                    decode_mcu_mono_coded(mcu);
                    break;
                case Decoder::dc_only:
                    decode_mcu_dc_coded(mcu);
                    break;
                }
            }
            mcu.restart_trace = core.restart_trace;
            finish_mcu();
        }
    }
    hand_over_mcus();
}

// A full block of the next MCU transformed beside the last of this one's,
// when this one has an odd number of them (4:4:4): the paired transform
// costs less than a block on its own. The next MCU then takes the block
// from here.
struct CarriedBlock {
    uint32_t mcu_after; // the block's MCU + 1, or 0 for none (set each scan)
    uint16_t index;     // its place in the MCU's coded blocks
    alignas(16) int16_t values[64];
};
CarriedBlock g_carried;

// Puts coded MCU m's blocks into McuBlocks as the decoder on one core
// leaves them. `next`: MCU m + 1 when it is decoded already and is to be
// drawn after this one, else null.
void complete_mcu(const CodedMcu& mcu, uint32_t m = 0, const CodedMcu* next = nullptr)
{
    const McuPlan& plan = g_plan;
    if (plan.pipeline.decoder == Decoder::dc_only) {
        for (uint16_t j = 0; j < plan.block_count; ++j) {
            const uint8_t place = plan.places[j];
            g_state.mcu.blocks[place >> 4][place & 15][0] = mcu.blocks[0][j & 63];
        }
        return;
    }
    const int16_t* from[64];
    uint8_t forms[64];
    const uint16_t* steps[64];
    int16_t* to[64];
    uint16_t count = 0, full = 0;
    for (uint16_t j = 0; j < plan.block_count; ++j) {
        const uint8_t place = plan.places[j];
        int16_t* block = g_state.mcu.blocks[place >> 4][place & 15];
        if (g_carried.mcu_after == m + 1 && g_carried.index == j) {
            std::memcpy(block, g_carried.values, sizeof g_carried.values);
            continue;
        }
        from[count] = mcu.blocks[j];
        forms[count] = mcu.forms[j];
        steps[count] = plan.steps[j];
        to[count] = block;
        full = static_cast<uint16_t>(full + (forms[count] == BLOCK_FULL));
        ++count;
    }
    g_carried.mcu_after = 0;
    const int16_t* extra = nullptr;
    const uint16_t* extra_steps = nullptr;
    if ((full & 1) && next) {
        for (uint16_t j = 0; j < plan.block_count; ++j)
            if (next->forms[j] == BLOCK_FULL) {
                extra = next->blocks[j];
                extra_steps = plan.steps[j];
                g_carried.mcu_after = m + 2;
                g_carried.index = j;
                break;
            }
    }
    complete_blocks({from, forms, steps, to, count}, extra, extra_steps, g_carried.values);
}

} // namespace

void run_mcu_loop_two_cores()
{
    const McuPlan& plan = g_plan;
    const Pipeline& pipeline = plan.pipeline;
    begin_entropy_data();
    keep_dc_predictors_apart();
    begin_mcu_ring(plan.block_count);
    g_carried.mcu_after = 0;
    start_second_core(decode_ahead, nullptr);
    uint32_t m = 0;
    for (uint32_t row = 0; row < plan.rows; ++row) {
        const int16_t r = begin_mcu_row(row);
        for (uint32_t c = 0; c < plan.columns; ++c, ++m) {
            const CodedMcu& mcu = take_mcu(m);
            if (mcu.restart_trace >= 0)
                print(msg::trace_restart, mcu.restart_trace);
            if (!plan.skipped[c]) {
                const bool next_drawn = c + 1 < plan.columns && !plan.skipped[c + 1] && mcus_ready(m + 1) > 0;
                complete_mcu(mcu, m, next_drawn ? &decoded_mcu(m + 1) : nullptr);
                run_mcu_step(pipeline.step, static_cast<int16_t>(static_cast<int32_t>(c) * plan.mw), r);
            }
            release_mcu(m);
        }
        run_row_step(pipeline.rows, r);
    }
    join_second_core();
    finish_entropy_data();
}

// The loop on two cores for one-block grey MCUs: the MCUs decoded already
// are taken a run at a time.
void run_grey_loop_two_cores()
{
    const McuPlan& plan = g_plan;
    begin_entropy_data();
    keep_dc_predictors_apart();
    begin_mcu_ring(plan.block_count);
    start_second_core(decode_ahead, nullptr);
    uint32_t m = 0;
    for (uint32_t row = 0; row < plan.rows; ++row) {
        int16_t r = static_cast<int16_t>(static_cast<int32_t>(row) * plan.mh);
        dos::console_status();
        for (uint32_t c = 0; c < plan.columns;) {
            const CodedMcu* run[GREY_RUN];
            run[0] = &take_mcu(m);
            uint16_t count = 1;
            if (!plan.skipped[c]) {
                const uint32_t ready = mcus_ready(m);
                while (count < GREY_RUN && count < ready && c + count < plan.columns &&
                       !plan.skipped[c + count]) {
                    run[count] = &take_mcu(m + count);
                    ++count;
                }
            }
            for (uint16_t j = 0; j < count; ++j)
                if (run[j]->restart_trace >= 0)
                    print(msg::trace_restart, run[j]->restart_trace);
            if (!plan.skipped[c])
                complete_grey_run(run, count, c);
            m += count;
            c += count;
            release_mcu(m - 1);
        }
        run_row_step(plan.pipeline.rows, r);
    }
    join_second_core();
    finish_entropy_data();
}

namespace {

// Restart intervals are spread over the cores for a scan of this many
// coded blocks or more; a smaller one is done before they would start.
constexpr uint32_t INTERVAL_CORE_BLOCKS = 4096;
// Without restart markers the pieces cost some MCUs decoded twice where
// they meet and the waits between the cores: worth it for a larger scan.
constexpr uint32_t SPECULATIVE_BLOCKS = 16384;
// The scan's data go to the cores past the first from this many cores on
// (a frame of one-block MCUs from GREY_CORE_COUNT on): with fewer, the
// second core's decoding ahead does better.
constexpr uint16_t INTERVAL_CORE_COUNT = 3;
constexpr uint16_t GREY_CORE_COUNT = 4;

} // namespace

// Sets g_interval_scan up for the scan whose plan is made, when its
// data can go to several cores: false leaves the scan to the loops of one
// and two cores.
bool set_up_interval_scan()
{
    const McuPlan& plan = g_plan;
    const InputBuffer& in = g_state.input;
    const uint32_t interval = g_state.restart_interval;
    if (g_state.restart_countdown != interval || worker::core_count() < INTERVAL_CORE_COUNT ||
        (grey_runs(g_plan) && worker::core_count() < GREY_CORE_COUNT))
        return false;
    const uint16_t decoding_cores = static_cast<uint16_t>(worker::core_count() - 1);
    const uint32_t slot_blocks = chunk_blocks(decoding_cores);
    const uint32_t mcus = plan.rows * plan.columns;
    const uint32_t blocks = plan.block_count == 0 ? 1 : plan.block_count;
    if (interval == 0 ? uint64_t{mcus} * blocks < SPECULATIVE_BLOCKS
                      : uint64_t{mcus} * blocks < INTERVAL_CORE_BLOCKS || interval > CHUNK_MCUS ||
                            interval * blocks > chunk_blocks(decoding_cores))
        return false;
    // The data begin at the input position, with no bits or block held
    // ahead and no FF before them (whose stuffing the bit reader would
    // take apart).
    if (in.ahead || g_state.bits.bit_count != 0 || in.bytes_left < 0 ||
        (in.position > 0 && in.data[in.position - 1] == 0xFF))
        return false;
    const uint32_t wanted = interval == 0 ? 0 : (mcus + interval - 1) / interval;
    if (interval != 0 && (wanted < 2 || wanted > MAX_INTERVALS))
        return false;
    IntervalScan& scan = g_interval_scan;
    scan.data = worker::file_bytes(in.file, static_cast<uint32_t>(in.bytes_left), &scan.size);
    if (scan.data == nullptr)
        return false;
    if (interval == 0) {
        // The pieces are decoded up to the first marker, where one core
        // would stop too: the cores find it (start_piece_cores).
        scan.interval_count = 0;
    } else {
        scan.interval_count = split_restart_intervals(scan.data, scan.size, wanted, scan.spans);
        if (scan.interval_count < 2)
            return false;
    }
    scan.mcus = mcus;
    scan.columns = plan.columns;
    scan.skipped = plan.skipped;
    scan.interval = static_cast<uint16_t>(interval);
    scan.block_count = static_cast<uint16_t>(blocks);
    scan.kind = plan.pipeline.decoder == Decoder::full   ? SpanMcu::full
                : plan.pipeline.decoder == Decoder::mono ? SpanMcu::first_component
                                                         : SpanMcu::dc_only;
    for (uint16_t j = 0; j < plan.block_count; ++j) {
        scan.steps[j] = plan.steps[j];
        scan.block_predictor[j] =
            static_cast<uint8_t>(g_state.scan.components[(plan.places[j] >> 4) & 3].component_index & 3);
    }
    scan.trace = g_state.settings.detail_level >= 5;
    for (uint16_t k = 0; k < 4; ++k)
        scan.first_predictors[k] = g_state.frame.components[k].dc_predictor;
    scan.first_component = g_state.scan.components[0].component_index & 3;
    scan.slot_blocks = slot_blocks;
    for (uint16_t j = 0; j < plan.block_count; ++j)
        scan.places[j] = plan.places[j];
    scan.max_h = g_state.frame.max_h;
    scan.max_v = g_state.frame.max_v;
    // The row outputs' colour conversion goes to the cores too: the first
    // core only puts the rows into the line buffers.
    const bool rows = plan.pipeline.rows == RowStep::full || plan.pipeline.rows == RowStep::half ||
                      plan.pipeline.rows == RowStep::fit;
    scan.convert = !rows || plan.pipeline.decoder != Decoder::full ? McuConvert::none
                   : plan.pipeline.step == McuStep::convert_11     ? McuConvert::full_11
                   : plan.pipeline.step == McuStep::convert_21     ? McuConvert::half_21
                   : plan.pipeline.step == McuStep::convert_22     ? McuConvert::half_22
                                                                   : McuConvert::none;
    if (interval == 0)
        return true;
    // Chunks as large as a slot holds, but some for each core, so that all
    // start soon and end together.
    uint32_t per_chunk = slot_blocks / (interval * blocks);
    if (per_chunk > CHUNK_MCUS / interval)
        per_chunk = CHUNK_MCUS / interval;
    const uint32_t cores = worker::core_count() - 1u;
    const uint32_t balanced = scan.interval_count / (4 * (cores < INTERVAL_CORES ? cores : INTERVAL_CORES));
    if (balanced < per_chunk)
        per_chunk = balanced;
    if (per_chunk < 1)
        per_chunk = 1;
    scan.intervals_per_chunk = per_chunk;
    scan.chunk_count = (scan.interval_count + per_chunk - 1) / per_chunk;
    return true;
}

namespace {

// Puts the RGB rows that a decoding core converted into the line buffers
// at pixel column x, as the conversion on the first core puts them.
template <uint16_t ROW_BYTES, uint16_t ROWS> inline void place_rows(const uint8_t* rgb, int16_t x)
{
    for (uint16_t r = 0; r < ROWS; ++r)
        std::memcpy(g_state.lines.rows[r] + 3 * x, rgb + r * ROW_BYTES, ROW_BYTES);
}

void place_converted_mcu(const CodedMcu& mcu, int16_t x)
{
    const IntervalScan& scan = g_interval_scan;
    const uint8_t* rgb = reinterpret_cast<const uint8_t*>(mcu.blocks[0]);
    // Rows of a size known here are copied in a few moves each.
    switch (scan.convert) {
    case McuConvert::full_11:
        place_rows<24, 8>(rgb, x);
        break;
    case McuConvert::half_21:
        place_rows<48, 8>(rgb, x);
        break;
    case McuConvert::half_22:
        place_rows<48, 16>(rgb, x);
        break;
    case McuConvert::none:
        break;
    }
}

// Puts an MCU whose blocks the decoding core completed into McuBlocks.
void place_completed_mcu(const CodedMcu& mcu)
{
    const McuPlan& plan = g_plan;
    if (plan.pipeline.decoder == Decoder::dc_only) {
        complete_mcu(mcu);
        return;
    }
    for (uint16_t j = 0; j < plan.block_count; ++j) {
        const uint8_t place = plan.places[j];
        std::memcpy(g_state.mcu.blocks[place >> 4][place & 15], mcu.blocks[j], sizeof(int16_t[64]));
    }
}

// The rest of the scan from MCU column c of MCU row `row` on, decoded on
// the first core as on one core (the row's keyboard poll made already).
void finish_on_first_core(uint32_t row, uint32_t c)
{
    const McuPlan& plan = g_plan;
    const Pipeline& pipeline = plan.pipeline;
    for (bool first = true; row < plan.rows; ++row, c = 0, first = false) {
        int16_t r = static_cast<int16_t>(static_cast<int32_t>(row) * plan.mh);
        if (!first) {
            dos::console_status();
            if (pipeline.rows == RowStep::blocks)
                begin_block_row(r);
        }
        for (; c < plan.columns; ++c) {
            if (plan.skipped[c]) {
                skip_mcu();
                continue;
            }
            decode_one_mcu(pipeline.decoder);
            run_mcu_step(pipeline.step, static_cast<int16_t>(static_cast<int32_t>(c) * plan.mw), r);
        }
        run_row_step(pipeline.rows, r);
    }
}

} // namespace

// The MCU loop while other cores decode the restart intervals
// (decoder/interval_pool): the first core completes and draws their MCUs in
// order, as on two cores, and where the chunks stop being as one core
// decodes them, decodes the rest itself.
void run_mcu_loop_intervals()
{
    const McuPlan& plan = g_plan;
    const Pipeline& pipeline = plan.pipeline;
    const bool grey = grey_runs(plan);
    const bool converted = g_interval_scan.convert != McuConvert::none;
    uint32_t m = 0;
    for (uint32_t row = 0; row < plan.rows; ++row) {
        const int16_t r = begin_mcu_row(row);
        for (uint32_t c = 0; c < plan.columns;) {
            const CodedMcu* run[GREY_RUN];
            run[0] = take_interval_mcu(m);
            if (run[0] == nullptr) {
                resume_interval_state(m);
                finish_on_first_core(row, c);
                return;
            }
            if (converted) {
                // The MCUs decoded already lie one after another: each
                // needs only its rows put into the line buffers.
                uint32_t ready = interval_mcus_ready(m);
                if (ready > plan.columns - c)
                    ready = plan.columns - c;
                for (uint32_t j = 0; j < ready; ++j) {
                    const CodedMcu& mcu = run[0][j];
                    if (mcu.restart_trace >= 0)
                        print(msg::trace_restart, mcu.restart_trace);
                    if (!plan.skipped[c + j])
                        place_converted_mcu(mcu, static_cast<int16_t>(static_cast<int32_t>(c + j) * plan.mw));
                }
                m += ready;
                c += ready;
                continue;
            }
            uint16_t count = 1;
            if (grey && !plan.skipped[c]) {
                const uint32_t ready = interval_mcus_ready(m);
                while (count < GREY_RUN && count < ready && c + count < plan.columns &&
                       !plan.skipped[c + count]) {
                    run[count] = take_interval_mcu(m + count);
                    ++count;
                }
            }
            for (uint16_t j = 0; j < count; ++j)
                if (run[j]->restart_trace >= 0)
                    print(msg::trace_restart, run[j]->restart_trace);
            if (!plan.skipped[c]) {
                const int16_t col = static_cast<int16_t>(static_cast<int32_t>(c) * plan.mw);
                if (grey) {
                    for (uint16_t j = 0; j < count; ++j)
                        std::memcpy(g_state.mcu.blocks[0][4 * j], run[j]->blocks[0], sizeof(int16_t[64]));
                    convert_gray_run(col, count);
                } else {
                    place_completed_mcu(*run[0]);
                    run_mcu_step(pipeline.step, col, r);
                }
            }
            m += count;
            c += count;
        }
        run_row_step(pipeline.rows, r);
    }
    resume_interval_state(m);
}
