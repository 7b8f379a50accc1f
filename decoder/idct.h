// 16-bit fixed-point inverse DCT, T.81 A.3.3.
#pragma once
#include <cstdint>

void idct_block(int16_t* block);
// idct_block on each of `count` distinct blocks; two at a time on a
// processor with AVX2.
void idct_blocks(int16_t* const* blocks, uint16_t count);
#if defined(KIRIMON_AVX2)
// idct_block on two distinct blocks at once; only for a processor with AVX2.
void idct_block_pair_avx2(int16_t* first, int16_t* second);
#endif
void idct_row(int16_t* row);
void idct_column(int16_t* column);
void idct_dc_first_ac(int16_t* block);
