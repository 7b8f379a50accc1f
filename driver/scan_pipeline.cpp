#include "driver/scan_pipeline.h"

#include <cstring>

#include "core/console.h"
#include "core/messages.h"
#include "core/program_state.h"
#include "core/second_core.h"
#include "decoder/colour.h"
#include "decoder/entropy.h"
#include "decoder/idct.h"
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

void set_up_display()
{
    const DisplaySetup setup = begin_display_setup();
    // The keys are taken over between the two steps of the first setup.
    if (setup.first_call)
        take_over_keys();
    finish_display_setup(setup);
}

namespace {

enum class Decoder { full, mono, dc_only };

enum class McuStep {
    convert_any,
    convert_11,
    convert_21,
    convert_22,
    convert_gray,
    convert_gray_full,
    convert_eighth,
    convert_block_gray,
    draw_any,
    draw_11,
    draw_21,
    draw_22,
};

enum class RowStep { full, half, fit, eighth, blocks };

struct Pipeline {
    Decoder decoder;
    McuStep step;
    RowStep rows;
};

// Rows of 3 x the MCU-aligned width, one far allocation each. A width
// whose row would not fit a signed 16-bit size counts as no memory.
void allocate_line_buffers()
{
    const FrameHeader& frame = g_state.frame;
    LineBuffers& lines = g_state.lines;
    int32_t mcu_width = 8 * int32_t{frame.max_h};
    int32_t bytes = (int32_t{frame.width} + mcu_width - 1) / mcu_width * mcu_width * 3;
    lines.row_count = static_cast<uint16_t>(8 * frame.max_v);
    lines.row_bytes = bytes > 32767 ? int16_t{-1} : static_cast<int16_t>(bytes);
    for (uint16_t i = 0; i < 32; ++i)
        lines.rows[i] = nullptr;
    if (lines.row_bytes < 0)
        fatal(msg::out_of_memory);
    for (uint16_t i = 0; i < lines.row_count && i < 32; ++i) {
        lines.rows[i] = static_cast<uint8_t*>(dos::far_alloc(static_cast<uint32_t>(lines.row_bytes)));
        if (lines.rows[i] == nullptr)
            fatal(msg::out_of_memory);
    }
}

void free_line_buffers()
{
    LineBuffers& lines = g_state.lines;
    for (uint16_t i = 0; i < 32; ++i) {
        if (lines.rows[i] != nullptr)
            dos::far_free(lines.rows[i]);
        lines.rows[i] = nullptr;
    }
}

RowStep row_step_of(int16_t mode)
{
    switch (mode) {
    case 2:
        return RowStep::half;
    case 5:
    case 6:
        return RowStep::fit;
    default:
        return RowStep::full;
    }
}

const ComponentSpec& scan_component(int i)
{
    return g_state.frame.components[g_state.scan.components[i].component_index & 3];
}

Pipeline interleaved_pipeline(int16_t mode)
{
    const ComponentSpec& y = scan_component(0);
    const ComponentSpec& c1 = scan_component(1);
    const ComponentSpec& c2 = scan_component(2);
    bool chroma_11 = c1.h == 1 && c1.v == 1 && c2.h == 1 && c2.v == 1;
    int sampling = 0; // 0: any other, else 11, 21, 22
    if (chroma_11 && y.h == 1 && y.v == 1)
        sampling = 11;
    else if (chroma_11 && y.h == 2 && y.v == 1)
        sampling = 21;
    else if (chroma_11 && y.h == 2 && y.v == 2)
        sampling = 22;

    if (mode == 1) {
        bool full = y.h == g_state.frame.max_h && y.v == g_state.frame.max_v;
        return {Decoder::mono, full ? McuStep::convert_gray_full : McuStep::convert_gray, RowStep::full};
    }
    if (mode == 8)
        return {Decoder::dc_only, McuStep::convert_eighth, RowStep::eighth};
    if (mode == 3) {
        McuStep draw = sampling == 11   ? McuStep::draw_11
                       : sampling == 21 ? McuStep::draw_21
                       : sampling == 22 ? McuStep::draw_22
                                        : McuStep::draw_any;
        return {Decoder::full, draw, RowStep::blocks};
    }
    McuStep convert = sampling == 11   ? McuStep::convert_11
                      : sampling == 21 ? McuStep::convert_21
                      : sampling == 22 ? McuStep::convert_22
                                       : McuStep::convert_any;
    return {Decoder::full, convert, row_step_of(mode)};
}

Pipeline single_component_pipeline(int16_t mode)
{
    if (mode == 8)
        return {Decoder::dc_only, McuStep::convert_block_gray, RowStep::eighth};
    return {Decoder::full, McuStep::convert_gray_full, row_step_of(mode)};
}

// The column window of block mode: only MCUs wholly inside the columns
// shown are drawn (signed 16-bit comparisons).
bool in_column_window(int16_t col, int16_t mw)
{
    int16_t offset = g_state.settings.left_offset;
    int16_t right = static_cast<int16_t>(offset + g_display.geometry.virtual_width);
    return col >= offset && static_cast<int16_t>(col + mw) <= right;
}

// The picture columns of which a pixel can reach video memory: the row
// outputs of full and half size read `count` (twice `count`) converted
// pixels from the left offset on, block mode draws the MCUs of its column
// window. An MCU wholly outside them is stepped over (skip_mcu): the data
// and the DC predictors stay in step, and nothing that no one reads is
// transformed or converted. The other modes read every column.
struct ShownColumns {
    bool limited;
    int32_t first;
    int32_t end;
};

ShownColumns shown_columns(const Pipeline& pipeline)
{
    if (pipeline.decoder != Decoder::full)
        return {false, 0, 0};
    int32_t offset = g_state.settings.left_offset;
    int32_t pitch = g_display.geometry.virtual_width;
    int32_t width = g_state.frame.width;
    switch (pipeline.rows) {
    case RowStep::full:
        return {true, offset, offset + (width < pitch ? width : pitch)};
    case RowStep::half:
        return {true, offset, offset + 2 * (width / 2 < pitch ? width / 2 : pitch)};
    default:
        return {false, 0, 0};
    }
}

inline void decode_one_mcu(Decoder decoder)
{
    switch (decoder) {
    case Decoder::full:
        decode_mcu();
        break;
    case Decoder::mono:
        decode_mcu_mono();
        break;
    case Decoder::dc_only:
        decode_mcu_dc_only();
        break;
    }
}

inline void run_mcu_step(McuStep step, int16_t col, int16_t r)
{
    switch (step) {
    case McuStep::convert_any:
        convert_mcu(col);
        break;
    case McuStep::convert_11:
        convert_mcu_11(col);
        break;
    case McuStep::convert_21:
        convert_mcu_21(col);
        break;
    case McuStep::convert_22:
        convert_mcu_22(col);
        break;
    case McuStep::convert_gray:
        convert_mcu_gray(col);
        break;
    case McuStep::convert_gray_full:
        convert_mcu_gray_full(col);
        break;
    case McuStep::convert_eighth:
        convert_mcu_eighth(col);
        break;
    case McuStep::convert_block_gray:
        convert_block_gray(col);
        break;
    case McuStep::draw_any:
        draw_blocks(col, r);
        break;
    case McuStep::draw_11:
        draw_blocks_11(col, r);
        break;
    case McuStep::draw_21:
        draw_blocks_21(col, r);
        break;
    case McuStep::draw_22:
        draw_blocks_22(col, r);
        break;
    }
}

inline void run_row_step(RowStep rows, int16_t r)
{
    switch (rows) {
    case RowStep::full:
        output_rows_full(r);
        break;
    case RowStep::half:
        output_rows_half(r);
        break;
    case RowStep::fit:
        output_rows_fit(r);
        break;
    case RowStep::eighth:
        output_rows_eighth(r);
        break;
    case RowStep::blocks:
        break;
    }
}

// The MCU loop on one core, MCU by MCU: decode, then convert or draw.
void run_mcu_loop_one_core(const Pipeline& pipeline)
{
    const FrameHeader& frame = g_state.frame;
    int16_t mw = static_cast<int16_t>(8 * frame.max_h);
    int16_t mh = static_cast<int16_t>(8 * frame.max_v);
    ShownColumns shown = shown_columns(pipeline);
    bool blocks = pipeline.rows == RowStep::blocks;
    begin_entropy_data();
    for (int32_t row = 0; row < frame.height; row += mh) {
        int16_t r = static_cast<int16_t>(row);
        // Lets DOS act on a pending Ctrl-C; the answer is of no interest.
        dos::console_status();
        if (pipeline.rows == RowStep::blocks)
            begin_block_row(r);
        for (int32_t column = 0; column < frame.width; column += mw) {
            int16_t col = static_cast<int16_t>(column);
            if ((blocks && !in_column_window(col, mw)) ||
                (shown.limited && (column + mw <= shown.first || column >= shown.end))) {
                skip_mcu();
                continue;
            }
            decode_one_mcu(pipeline.decoder);
            run_mcu_step(pipeline.step, col, r);
        }
        run_row_step(pipeline.rows, r);
    }
    finish_entropy_data();
}

// The MCU loop on two cores. The second core decodes every MCU ahead, as the
// loop on one core would (the same decoder, the same MCUs stepped over),
// and hands it over coded; the first core completes the inverse DCT and
// does all the rest in the same order as on one core: the keyboard poll,
// the conversion or drawing, the row outputs, every DOS and port call.
struct McuPlan {
    Pipeline pipeline;
    int16_t mw;
    int16_t mh;
    uint32_t rows;    // MCU rows
    uint32_t columns; // MCUs in a row
    uint16_t block_count;
    uint8_t places[64];        // McuBlocks places of a decoded MCU's coded blocks
    const uint16_t* steps[64]; // and the quantisation steps of each
    uint8_t skipped[4096];     // per MCU column: stepped over (skip_mcu)
};

McuPlan g_plan;

// The loop is worth a second core only for a picture of some size; a small
// one is done before the second core would have started.
constexpr uint32_t TWO_CORE_MCUS = 16;

// The plan of the loop; false when it cannot be laid out (a row of more
// MCUs than the table holds: one core steps over them as it goes).
bool make_plan(const Pipeline& pipeline)
{
    const FrameHeader& frame = g_state.frame;
    McuPlan& plan = g_plan;
    plan.pipeline = pipeline;
    plan.mw = static_cast<int16_t>(8 * frame.max_h);
    plan.mh = static_cast<int16_t>(8 * frame.max_v);
    plan.rows = frame.height <= 0 ? 0 : static_cast<uint32_t>((frame.height + plan.mh - 1) / plan.mh);
    plan.columns = frame.width <= 0 ? 0 : static_cast<uint32_t>((frame.width + plan.mw - 1) / plan.mw);
    if (plan.columns > sizeof(plan.skipped))
        return false;
    ShownColumns shown = shown_columns(pipeline);
    bool blocks = pipeline.rows == RowStep::blocks;
    for (uint32_t c = 0; c < plan.columns; ++c) {
        int32_t column = static_cast<int32_t>(c) * plan.mw;
        int16_t col = static_cast<int16_t>(column);
        plan.skipped[c] = (blocks && !in_column_window(col, plan.mw)) ||
                          (shown.limited && (column + plan.mw <= shown.first || column >= shown.end));
    }
    plan.block_count = coded_block_places(plan.places, plan.steps, pipeline.decoder == Decoder::mono);
    return true;
}

// MCUs of one block of which grey rows are made: their inverse DCTs are
// run together for up to GREY_RUN of them side by side (two at a time with
// AVX2), and their rows converted at once.
constexpr uint16_t GREY_RUN = 4;

bool grey_runs(const McuPlan& plan)
{
    return plan.pipeline.step == McuStep::convert_gray_full && plan.pipeline.decoder != Decoder::dc_only &&
           plan.block_count == 1 && g_state.frame.max_h == 1 && g_state.frame.max_v == 1;
}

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
        int16_t r = static_cast<int16_t>(static_cast<int32_t>(row) * plan.mh);
        dos::console_status();
        if (pipeline.rows == RowStep::blocks)
            begin_block_row(r);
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

// Completes the run of `count` coded one-block MCUs from column c on and
// converts it.
void complete_grey_run(const CodedMcu* const* run, uint16_t count, uint32_t c)
{
    const int16_t* from[GREY_RUN];
    uint8_t forms[GREY_RUN];
    const uint16_t* steps[GREY_RUN];
    int16_t* to[GREY_RUN];
    for (uint16_t j = 0; j < count; ++j) {
        from[j] = run[j]->blocks[0];
        forms[j] = run[j]->forms[0];
        steps[j] = g_plan.steps[0];
        to[j] = g_state.mcu.blocks[0][4 * j];
    }
    complete_blocks({from, forms, steps, to, count});
    convert_gray_run(static_cast<int16_t>(static_cast<int32_t>(c) * g_plan.mw), count);
}

// The loop on one core for one-block grey MCUs: each MCU decoded in turn
// as on one core always, the transforms and conversions of a run of them
// together. Nothing of a run is visible before the row is output.
void run_grey_loop_one_core()
{
    const McuPlan& plan = g_plan;
    static int16_t blocks[GREY_RUN][64];
    static uint8_t forms[GREY_RUN];
    CodedMcu coded[GREY_RUN];
    const CodedMcu* run[GREY_RUN];
    for (uint16_t j = 0; j < GREY_RUN; ++j) {
        coded[j] = CodedMcu{&blocks[j], &forms[j], -1};
        run[j] = &coded[j];
    }
    begin_entropy_data();
    for (uint32_t row = 0; row < plan.rows; ++row) {
        int16_t r = static_cast<int16_t>(static_cast<int32_t>(row) * plan.mh);
        dos::console_status();
        uint16_t count = 0;
        uint32_t first = 0;
        for (uint32_t c = 0; c < plan.columns; ++c) {
            if (plan.skipped[c]) {
                if (count > 0)
                    complete_grey_run(run, count, first);
                count = 0;
                skip_mcu();
                continue;
            }
            if (count == 0)
                first = c;
            if (plan.pipeline.decoder == Decoder::mono)
                decode_mcu_mono_coded(coded[count]);
            else
                decode_mcu_coded(coded[count]);
            if (++count == GREY_RUN) {
                complete_grey_run(run, count, first);
                count = 0;
            }
        }
        if (count > 0)
            complete_grey_run(run, count, first);
        run_row_step(plan.pipeline.rows, r);
    }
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

// Restart intervals are spread over the cores for a scan of this many
// coded blocks or more; a smaller one is done before they would start.
constexpr uint32_t INTERVAL_CORE_BLOCKS = 4096;
// Without restart markers the cores first decode every piece once to find
// where they meet: worth it for a larger scan.
constexpr uint32_t SPECULATIVE_BLOCKS = 16384;
// The scan's data go to the cores past the first from this many cores on:
// with fewer, what the pieces cost the cores (the data decoded twice, the
// waits between so many) is more than they take off the first, and the
// second core's decoding ahead does better.
constexpr uint16_t INTERVAL_CORE_COUNT = 6;

// Sets g_interval_scan up for the scan whose plan is made, when its
// restart intervals can go to several cores: false leaves the scan to the
// loops of one and two cores.
bool set_up_interval_scan()
{
    const McuPlan& plan = g_plan;
    const InputBuffer& in = g_state.input;
    const uint32_t interval = g_state.restart_interval;
    if (g_state.restart_countdown != interval || worker::core_count() < INTERVAL_CORE_COUNT)
        return false;
    const uint16_t decoding_cores = static_cast<uint16_t>(worker::core_count() - 1);
    const uint32_t slot_blocks = chunk_blocks(decoding_cores);
    const uint32_t mcus = plan.rows * plan.columns;
    const uint32_t blocks = plan.block_count == 0 ? 1 : plan.block_count;
    // Without restart markers every MCU is decoded twice (once stepped
    // over in its piece): where most columns are stepped over anyway, the
    // second core's decoding ahead does better.
    uint32_t skipped = 0;
    for (uint32_t c = 0; c < plan.columns; ++c)
        skipped += plan.skipped[c] != 0;
    if (interval == 0 && 2 * skipped > plan.columns)
        return false;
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
        // would stop too.
        scan.size = entropy_data_end(scan.data, scan.size);
        scan.check_mcus = slot_blocks / blocks < CHUNK_MCUS ? slot_blocks / blocks : CHUNK_MCUS;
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
    for (uint16_t j = 0; j < plan.block_count; ++j)
        scan.steps[j] = plan.steps[j];
    scan.trace = g_state.settings.detail_level >= 5;
    for (uint16_t k = 0; k < 4; ++k)
        scan.first_predictors[k] = g_state.frame.components[k].dc_predictor;
    scan.first_component = g_state.scan.components[0].component_index & 3;
    scan.slot_blocks = slot_blocks;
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

// The MCU loop while other cores decode the restart intervals
// (decoder/interval_pool): the first core completes and draws their MCUs in
// order, as on two cores, and where the chunks stop being as one core
// decodes them, decodes the rest itself.
void run_mcu_loop_intervals()
{
    const McuPlan& plan = g_plan;
    const Pipeline& pipeline = plan.pipeline;
    const bool grey = grey_runs(plan);
    uint32_t m = 0;
    for (uint32_t row = 0; row < plan.rows; ++row) {
        int16_t r = static_cast<int16_t>(static_cast<int32_t>(row) * plan.mh);
        dos::console_status();
        if (pipeline.rows == RowStep::blocks)
            begin_block_row(r);
        for (uint32_t c = 0; c < plan.columns;) {
            const CodedMcu* run[GREY_RUN];
            run[0] = take_interval_mcu(m);
            if (run[0] == nullptr) {
                resume_interval_state(m);
                finish_on_first_core(row, c);
                return;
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

void run_mcu_loop(const Pipeline& pipeline)
{
    const bool planned = make_plan(pipeline);
    // Where the machine gives no core for the intervals, it gives none for
    // the two-core loops either: the scan runs on one (whose loops begin the
    // data again as they were).
    bool refused = false;
    if (planned && set_up_interval_scan()) {
        begin_entropy_data();
        prepare_span_decoders();
        if (start_interval_cores(static_cast<uint16_t>(worker::core_count() - 1)) > 0) {
            run_mcu_loop_intervals();
            finish_entropy_data();
            return;
        }
        refused = true;
    }
    const bool two_cores =
        planned && !refused && worker::core_count() >= 2 && g_plan.rows * g_plan.columns >= TWO_CORE_MCUS;
    if (planned && grey_runs(g_plan)) {
        if (two_cores)
            run_grey_loop_two_cores();
        else
            run_grey_loop_one_core();
    } else if (two_cores) {
        run_mcu_loop_two_cores();
    } else {
        run_mcu_loop_one_core(pipeline);
    }
}

void finish_scan()
{
    int16_t mode = g_state.settings.output_mode;
    if ((mode == 5 || mode == 6) && g_state.settings.multi_resource == 0)
        finish_fit();
    free_line_buffers();
}

void run_interleaved_scan()
{
    if (g_state.frame.component_count != 3)
        fatal(msg::unknown_colour_space);
    allocate_line_buffers();
    if (g_state.picture_row_offset == 0)
        set_up_display();
    // Display setup may have turned modes 5 and 6 into 0.
    run_mcu_loop(interleaved_pipeline(g_state.settings.output_mode));
    finish_scan();
}

void run_single_component_scan()
{
    if (g_state.frame.component_count != 1)
        fatal(msg::non_interleave_unsupported);
    // A scan of one component is not interleaved: its MCU is one block
    // whatever sampling factors the frame gives the component (T.81 A.2.2).
    FrameHeader& frame = g_state.frame;
    frame.components[0].h = 1;
    frame.components[0].v = 1;
    frame.max_h = 1;
    frame.max_v = 1;
    allocate_line_buffers();
    if (g_state.picture_row_offset == 0)
        set_up_display();
    run_mcu_loop(single_component_pipeline(g_state.settings.output_mode));
    finish_scan();
}

// The frame's first scan (later scans are not read): its header, then the
// whole scan through the pipeline of the output mode.
void decode_first_scan()
{
    uint16_t m = read_marker_segment();
    g_state.scan_pending = 0;
    if (m == 0xD9) {
        print(msg::no_sos);
        return;
    }
    if (m != 0xDA)
        fatal(msg::unexpected_marker, m);
    read_scan_header();
    const int16_t detail = g_state.settings.detail_level;
    const uint16_t frame_count = g_state.frame.component_count;
    if (g_state.scan.component_count == frame_count && frame_count > 1) {
        if (detail >= 3)
            print(msg::trace_interleave);
        run_interleaved_scan();
    } else {
        if (detail >= 3)
            print(msg::trace_non_interleave);
        run_single_component_scan();
    }
}

// Decoder state that starts afresh with each picture of a file.
void reset_for_next_picture()
{
    for (ComponentSpec& c : g_state.frame.components)
        c.dc_predictor = 0;
    g_state.bits = BitReader{};
    g_state.restart_interval = 0;
    g_state.restart_countdown = 0;
    g_state.picture_row_offset = static_cast<int16_t>(g_state.picture_row_offset + g_state.frame.height);
}

} // namespace

void read_jpeg()
{
    const ViewerSettings& settings = g_state.settings;
    find_start_of_image();
    for (;;) {
        if (settings.detail_level >= 2)
            print(msg::trace_soi);
        uint16_t m = read_marker_segment();
        switch (m) {
        case 0xC0:
            read_frame_header(0);
            decode_first_scan();
            break;
        case 0xC1:
            read_frame_header(1);
            decode_first_scan();
            break;
        case 0xC2:
        case 0xC3:
        case 0xC5:
        case 0xC6:
        case 0xC7:
            // Progressive, lossless and the differential Huffman frames.
            fatal(msg::unsupported_format, m);
        case 0xD9:
            print(msg::no_picture);
            break;
        default:
            // Arithmetic-coded frames, SOI, SOS and RSTn.
            fatal(msg::no_frame, m);
        }

        // The marker after the picture, normally EOI; a file whose data end
        // exactly here is not read past its end.
        if (g_state.input.bytes_left > 0) {
            if (read_marker_segment() == 0xD9 && settings.detail_level >= 2)
                print(msg::trace_eoi);
        }
        if (!settings.multi_resource)
            return;
        if (!find_next_start_of_image())
            return;
        reset_for_next_picture();
    }
}
