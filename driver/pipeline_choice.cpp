/*
 * Chooses how a scan is decoded, converted and output, and lays out its MCUs for the loops. The
 * output mode and the sampling factors select a Pipeline; make_plan stores it in g_plan with the
 * grid of MCUs and a flag for each column to step over, and complete_grey_run later works from
 * that plan. The column limits come from the display geometry, so the plan must be made after
 * display setup. The line buffers are allocated for each scan before its loop and freed after it.
 */
#include "driver/pipeline_choice.h"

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

// Rows of 3 x the MCU-aligned width, one far allocation each. A width
// whose row would not fit a signed 16-bit size counts as no memory.
void allocate_line_buffers()
{
    const FrameHeader& frame = g_state.frame;
    LineBuffers& lines = g_state.lines;
    int32_t mcu_width = 8 * int32_t{frame.max_h};
    // The width is rounded up to whole MCUs, since a conversion writes full ones: width 100 with
    // 16-pixel MCUs gives 115 / 16 = 7 MCUs, 112 pixels and 336 bytes.
    int32_t bytes = (int32_t{frame.width} + mcu_width - 1) / mcu_width * mcu_width * 3;
    lines.row_count = static_cast<uint16_t>(8 * frame.max_v);
    lines.row_bytes = bytes > 32767 ? int16_t{-1} : static_cast<int16_t>(bytes);
    // Every slot is cleared before anything can fail, so free_line_buffers meets only null or
    // allocated rows. Rows of an earlier scan must already be freed, as their pointers are lost
    // here.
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
        // Clearing the slot lets this function run again without freeing a row twice.
        lines.rows[i] = nullptr;
    }
}

namespace {

RowStep row_step_of(int16_t mode)
{
    switch (mode) {
    case 2:
        return RowStep::half;
    case 5:
    case 6:
        return RowStep::fit;
    // Mode 0 comes here, and so do modes 1 and 3 of a one-component scan, which have no case of
    // their own in single_component_pipeline.
    default:
        return RowStep::full;
    }
}

const ComponentSpec& scan_component(int i)
{
    // The mask keeps the index within 0 to 3 whatever the scan header left in it.
    return g_state.frame.components[g_state.scan.components[i].component_index & 3];
}

} // namespace

Pipeline interleaved_pipeline(int16_t mode)
{
    const ComponentSpec& y = scan_component(0);
    const ComponentSpec& c1 = scan_component(1);
    const ComponentSpec& c2 = scan_component(2);
    // The special steps need both chroma components at 1x1. Luminance 2x2 with chroma 1x1 gives
    // 22, while luminance 1x2, or any larger chroma factor, leaves 0 and takes the general step.
    bool chroma_11 = c1.h == 1 && c1.v == 1 && c2.h == 1 && c2.v == 1;
    int sampling = 0; // 0: any other, else 11, 21, 22
    if (chroma_11 && y.h == 1 && y.v == 1)
        sampling = 11;
    else if (chroma_11 && y.h == 2 && y.v == 1)
        sampling = 21;
    else if (chroma_11 && y.h == 2 && y.v == 2)
        sampling = 22;

    if (mode == 1) {
        // Luminance with the frame's largest factors fills the MCU pixel for pixel; with smaller
        // ones convert_gray is taken instead.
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
    // With offset 8, virtual width 640 and 16-pixel MCUs, right is 648: the MCU at 0 starts too
    // early, the one at 640 ends at 656, and those from 16 to 624 are drawn.
    return col >= offset && static_cast<int16_t>(col + mw) <= right;
}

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
        // Each pixel shown stands for two picture columns: width 2000 on a pitch of 640 gives 1280
        // columns from the offset on. The odd last column of a picture is not counted.
        return {true, offset, offset + 2 * (width / 2 < pitch ? width / 2 : pitch)};
    default:
        return {false, 0, 0};
    }
}

McuPlan g_plan;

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
    // The flags are one byte each, so sizeof is the number of columns the table holds. On failure
    // the plan is only part filled and must not be used.
    if (plan.columns > sizeof(plan.skipped))
        return false;
    ShownColumns shown = shown_columns(pipeline);
    bool blocks = pipeline.rows == RowStep::blocks;
    for (uint32_t c = 0; c < plan.columns; ++c) {
        int32_t column = static_cast<int32_t>(c) * plan.mw;
        int16_t col = static_cast<int16_t>(column);
        // This is the same test as in run_mcu_loop_one_core; the two must agree, or the loops
        // would show different columns of the same picture.
        plan.skipped[c] = (blocks && !in_column_window(col, plan.mw)) ||
                          (shown.limited && (column + plan.mw <= shown.first || column >= shown.end));
    }
    plan.block_count = coded_block_places(plan.places, plan.steps, pipeline.decoder == Decoder::mono);
    return true;
}

bool grey_runs(const McuPlan& plan)
{
    // An interleaved scan in mode 1 can qualify too, since its step is also convert_gray_full when
    // luminance has the largest factors.
    return plan.pipeline.step == McuStep::convert_gray_full && plan.pipeline.decoder != Decoder::dc_only &&
           plan.block_count == 1 && g_state.frame.max_h == 1 && g_state.frame.max_v == 1;
}

// Completes the run of `count` coded one-block MCUs from column c on and
// converts it.
void complete_grey_run(const CodedMcu* const* run, uint16_t count, uint32_t c)
{
    const int16_t* from[GREY_RUN];
    uint8_t forms[GREY_RUN];
    const uint16_t* steps[GREY_RUN];
    int16_t* to[GREY_RUN];
    // `count` must not exceed GREY_RUN, the size of these arrays. The MCUs share one quantisation
    // table, as each holds the same single block of the plan.
    for (uint16_t j = 0; j < count; ++j) {
        from[j] = run[j]->blocks[0];
        forms[j] = run[j]->forms[0];
        steps[j] = g_plan.steps[0];
        to[j] = g_state.mcu.blocks[0][4 * j];
    }
    complete_blocks({from, forms, steps, to, count});
    // The conversion is told only the pixel column and the count, so the blocks must be completed
    // in g_state.mcu first. With 8-pixel MCUs, c = 5 starts at column 40.
    convert_gray_run(static_cast<int16_t>(static_cast<int32_t>(c) * g_plan.mw), count);
}
