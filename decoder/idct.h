// 16-bit fixed-point inverse DCT, T.81 A.3.3.
#pragma once
#include <cstdint>

void idct_block(int16_t* block);
// idct_block on each of `count` distinct blocks, the kernel idct_blocks of
// decoder/kernels.h: one at a time, or two at a time with AVX2 (only for a
// processor that has it).
void idct_blocks_baseline(int16_t* const* blocks, uint16_t count);
#if defined(KIRIMON_AVX2)
void idct_blocks_avx2(int16_t* const* blocks, uint16_t count);
#endif
void idct_row(int16_t* row);
void idct_column(int16_t* column);
void idct_dc_first_ac(int16_t* block);
