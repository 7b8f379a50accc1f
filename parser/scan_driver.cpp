/*
 * Decodes one scan and puts its picture on the display, MCU row by MCU row. The sampling factors
 * and the output mode pick a Pipeline: how to decode an MCU, what to do with it, and how to put
 * out a finished row of MCUs. run_mcu_loop follows that choice for the whole scan, with the line
 * buffers in g_state carrying pixels from the convert steps to the row outputs. Buffers and
 * display must be ready before the loop, and the buffers are released after it.
 */
#include "parser/scan_driver.h"

#include "decoder/colour.h"
#include "decoder/entropy.h"
#include "display/display_state.h"
#include "display/setup.h"
#include "driver/console.h"
#include "driver/messages.h"
#include "driver/program_state.h"
#include "output/output_blocks.h"
#include "output/output_eighth.h"
#include "output/output_fit.h"
#include "output/output_full.h"
#include "output/output_half.h"
#include "platform/dos.h"

namespace {

enum class Decoder { full, mono, dc_only };

// The draw steps go with RowStep::blocks only; the convert steps go with the other row steps,
// which put out what was left in the line buffers.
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
    // Rounds up to whole MCUs: width 100 with 16-pixel MCUs gives 7 MCUs, 112 pixels, 336 bytes.
    int32_t bytes = (int32_t{frame.width} + mcu_width - 1) / mcu_width * mcu_width * 3;
    lines.row_count = static_cast<uint16_t>(8 * frame.max_v);
    // With 8-pixel MCUs the widest row that fits is 10920 pixels, 32760 bytes.
    lines.row_bytes = bytes > 32767 ? int16_t{-1} : static_cast<int16_t>(bytes);
    // All entries are cleared first, as free_line_buffers takes a non-null entry for a row to
    // free.
    for (uint16_t i = 0; i < 32; ++i)
        lines.rows[i] = nullptr;
    if (lines.row_bytes < 0)
        fatal(msg::out_of_memory, 4);
    for (uint16_t i = 0; i < lines.row_count && i < 32; ++i) {
        lines.rows[i] = static_cast<uint8_t*>(dos::far_alloc(static_cast<uint32_t>(lines.row_bytes)));
        if (lines.rows[i] == nullptr)
            fatal(msg::out_of_memory, 4);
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

// interleaved_pipeline settles modes 1, 3 and 8 before it calls this; a single-component scan
// sends 1 and 3 here, and they get full-size rows.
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

// Goes from the scan's order to the frame's entry; the mask keeps the index within 0 to 3.
const ComponentSpec& scan_component(int i)
{
    return g_state.frame.components[g_state.scan.components[i].component_index & 3];
}

Pipeline interleaved_pipeline(int16_t mode)
{
    const ComponentSpec& y = scan_component(0);
    const ComponentSpec& c1 = scan_component(1);
    const ComponentSpec& c2 = scan_component(2);
    // A special case needs both chroma components at 1 x 1. With that, a first component of 2 x 2
    // gives 22, while 1 x 2 stays 0 and takes the general path.
    bool chroma_11 = c1.h == 1 && c1.v == 1 && c2.h == 1 && c2.v == 1;
    int sampling = 0; // 0: any other, else 11, 21, 22
    if (chroma_11 && y.h == 1 && y.v == 1)
        sampling = 11;
    else if (chroma_11 && y.h == 2 && y.v == 1)
        sampling = 21;
    else if (chroma_11 && y.h == 2 && y.v == 2)
        sampling = 22;

    if (mode == 1) {
        // The first component has one sample per pixel only at the largest factors; 1 x 1 under
        // maxima of 2 x 2 takes convert_gray.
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

// The caller has set the sampling factors to 1 x 1, so one block fills the MCU and no sampling
// case is needed.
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
    // With offset 0, 100 columns and 16-pixel MCUs, the MCU at 80 ends at 96 and is drawn; the one
    // at 96 would end at 112 and is not.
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
        // Each output pixel takes two columns: width 101 gives 50 pixels and 100 columns, so an
        // odd last column is not needed.
        return {true, offset, offset + 2 * (width / 2 < pitch ? width / 2 : pitch)};
    default:
        return {false, 0, 0};
    }
}

void run_mcu_loop(const Pipeline& pipeline)
{
    const FrameHeader& frame = g_state.frame;
    int16_t mw = static_cast<int16_t>(8 * frame.max_h);
    int16_t mh = static_cast<int16_t>(8 * frame.max_v);
    ShownColumns shown = shown_columns(pipeline);
    bool blocks = pipeline.rows == RowStep::blocks;
    begin_entropy_data();
    // The counter is 32 bits wide: with height 32767 and 16-row MCUs the last step reaches 32768,
    // which int16_t cannot hold.
    for (int32_t row = 0; row < frame.height; row += mh) {
        int16_t r = static_cast<int16_t>(row);
        // Lets DOS act on a pending Ctrl-C; the answer is of no interest.
        dos::console_status();
        if (pipeline.rows == RowStep::blocks)
            begin_block_row(r);
        for (int32_t column = 0; column < frame.width; column += mw) {
            int16_t col = static_cast<int16_t>(column);
            // For the row outputs an MCU that merely overlaps the range is kept: with first 20 and
            // 16-pixel MCUs, column 0 ends at 16 and is skipped, column 16 ends at 32 and is
            // decoded.
            if ((blocks && !in_column_window(col, mw)) ||
                (shown.limited && (column + mw <= shown.first || column >= shown.end))) {
                skip_mcu();
                continue;
            }
            switch (pipeline.decoder) {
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
            switch (pipeline.step) {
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
        // Output waits until the whole MCU row is converted and comes before the next row reuses
        // the line buffers. Block mode has already drawn its MCUs.
        switch (pipeline.rows) {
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
    finish_entropy_data();
}

// Completes the fit only when multi_resource is 0, and reads the mode afresh because display setup
// may have changed it.
void finish_scan()
{
    int16_t mode = g_state.settings.output_mode;
    if ((mode == 5 || mode == 6) && g_state.settings.multi_resource == 0)
        finish_fit();
    free_line_buffers();
}

} // namespace

void run_interleaved_scan()
{
    if (g_state.frame.component_count != 3)
        fatal(msg::unknown_colour_space, 4);
    allocate_line_buffers();
    // A nonzero offset moves this picture's rows further down in the display already set up, so
    // setup is left out.
    if (g_state.picture_row_offset == 0)
        setup_display();
    // Display setup may have turned modes 5 and 6 into 0.
    run_mcu_loop(interleaved_pipeline(g_state.settings.output_mode));
    finish_scan();
}

void run_single_component_scan()
{
    if (g_state.frame.component_count != 1)
        fatal(msg::non_interleave_unsupported, 4);
    // A scan of one component is not interleaved: its MCU is one block
    // whatever sampling factors the frame gives the component (T.81 A.2.2).
    FrameHeader& frame = g_state.frame;
    // The frame itself is changed, and before allocation, because buffer size and loop steps
    // derive from the maxima. A 2 x 2 component left as it is would make the loop step 16 pixels
    // for each 8 x 8 block.
    frame.components[0].h = 1;
    frame.components[0].v = 1;
    frame.max_h = 1;
    frame.max_v = 1;
    allocate_line_buffers();
    if (g_state.picture_row_offset == 0)
        setup_display();
    run_mcu_loop(single_component_pipeline(g_state.settings.output_mode));
    finish_scan();
}
