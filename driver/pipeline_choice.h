// The pipeline of a scan: the decoder, MCU step and row step that the
// output mode takes, the steps every MCU loop runs, and the plan of the
// scan's MCUs that the loops work from past the plainest one.
#pragma once
#include <cstdint>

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
void allocate_line_buffers();

void free_line_buffers();

Pipeline interleaved_pipeline(int16_t mode);

Pipeline single_component_pipeline(int16_t mode);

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

// The column window of block mode: only MCUs wholly inside the columns
// shown are drawn (signed 16-bit comparisons).
bool in_column_window(int16_t col, int16_t mw);

ShownColumns shown_columns(const Pipeline& pipeline);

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

// The plan of a scan's MCU loop (make_plan), for the loops of two cores,
// of the restart intervals and of grey runs.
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

extern McuPlan g_plan;

// The loop is worth a second core only for a picture of some size; a small
// one is done before the second core would have started.
constexpr uint32_t TWO_CORE_MCUS = 16;

// The plan of the loop; false when it cannot be laid out (a row of more
// MCUs than the table holds: one core steps over them as it goes).
bool make_plan(const Pipeline& pipeline);

// MCUs of one block of which grey rows are made: their inverse DCTs are
// run together for up to GREY_RUN of them side by side (two at a time with
// AVX2), and their rows converted at once.
constexpr uint16_t GREY_RUN = 4;

// Whether the scan is converted a run of one-block grey MCUs at a time.
bool grey_runs(const McuPlan& plan);

// Completes the run of `count` coded one-block MCUs from column c on and
// converts it.
void complete_grey_run(const CodedMcu* const* run, uint16_t count, uint32_t c);
