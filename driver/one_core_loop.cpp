/*
 * Decodes a scan's MCUs in order on the first core, row by row: columns that cannot be shown are
 * stepped over in the entropy data, the others are decoded and converted, and the row step then
 * outputs the finished row. The data are begun once before the first row and finished once after
 * the last. The plain loop works from the pipeline it is given and needs no plan, while the grey
 * loop reads g_plan, which make_plan must have filled.
 */
#include "driver/mcu_loops.h"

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
            // An MCU that overlaps the shown columns in part is still decoded. With 16-pixel MCUs,
            // first 20 and end 660, the one at column 0 ends at 16 and is skipped, those at 16 and
            // 656 are kept, and the one at 672 is skipped.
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
                // A skipped column breaks the run, because complete_grey_run takes its MCUs as
                // adjacent from column `first` on.
                if (count > 0)
                    complete_grey_run(run, count, first);
                count = 0;
                skip_mcu();
                continue;
            }
            if (count == 0)
                first = c;
            // grey_runs admits no dc_only pipeline, so two decoders are enough here.
            if (plan.pipeline.decoder == Decoder::mono)
                decode_mcu_mono_coded(coded[count]);
            else
                decode_mcu_coded(coded[count]);
            if (++count == GREY_RUN) {
                complete_grey_run(run, count, first);
                count = 0;
            }
        }
        // The rest of the row must be converted before the row step reads it: 10 shown columns
        // make runs of 4, 4 and 2.
        if (count > 0)
            complete_grey_run(run, count, first);
        run_row_step(plan.pipeline.rows, r);
    }
    finish_entropy_data();
}
