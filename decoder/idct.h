// 16-bit fixed-point inverse DCT, T.81 A.3.3.
#pragma once
#include <cstdint>

void idct_block(int16_t* block);
// idct_block on each of `count` distinct blocks, the kernel idct_blocks of
// decoder/kernels.h: one at a time, or two at a time with AVX2 (only for a
// processor that has it).
void idct_blocks_baseline(int16_t* const* blocks, uint16_t count);
// The inverse DCT of each of `count` blocks from[i] with its coefficients
// first multiplied by steps[i] (value by value, to 16 bits), written to
// to[i] (from[i] itself, or a block apart from every other one): the
// kernel idct_blocks_scaled.
void idct_blocks_scaled_baseline(const int16_t* const* from, const uint16_t* const* steps, int16_t* const* to,
                                 uint16_t count);
#if defined(KIRIMON_AVX2)
void idct_blocks_avx2(int16_t* const* blocks, uint16_t count);
void idct_blocks_scaled_avx2(const int16_t* const* from, const uint16_t* const* steps, int16_t* const* to,
                             uint16_t count);
#endif
void idct_row(int16_t* row);
void idct_column(int16_t* column);
void idct_dc_first_ac(int16_t* block);
// Coded blocks of decoder/entropy.h to be completed: block from[i] of form
// forms[i] (BLOCK_FLAT, BLOCK_FIRST_AC, BLOCK_FULL), its coefficients
// scaled by steps[i] and transformed into to[i], a block apart from the
// others.
struct CodedBlocks {
    const int16_t* const* from;
    const uint8_t* forms;
    const uint16_t* const* steps;
    int16_t* const* to;
    uint16_t count;
};
// The scaling and transforms that the coded blocks were left without. The
// full ones are transformed together, two at a time with AVX2, and a full
// block `extra` (of another MCU, when not null) among them, scaled by
// extra_steps, into extra_to.
void complete_blocks(const CodedBlocks& blocks, const int16_t* extra = nullptr,
                     const uint16_t* extra_steps = nullptr, int16_t* extra_to = nullptr);
