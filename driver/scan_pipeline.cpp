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
#include "driver/mcu_loops.h"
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
