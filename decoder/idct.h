// 16-bit fixed-point inverse DCT, T.81 A.3.3.
#pragma once
#include <cstdint>

void idct_block(int16_t* block);
// idct_block on each of `count` distinct blocks; two at a time on a
// processor with AVX2.
void idct_blocks(int16_t* const* blocks, uint16_t count);
// The inverse DCT of each of `count` blocks from[i], written to to[i]
// (from[i] itself, or a block apart from every other one); two at a time
// on a processor with AVX2.
void idct_blocks_into(const int16_t* const* from, int16_t* const* to, uint16_t count);
#if defined(KIRIMON_AVX2)
// idct_block on two distinct blocks at once; only for a processor with AVX2.
void idct_block_pair_avx2(int16_t* first, int16_t* second);
// The same from two blocks into two others (or into themselves).
void idct_block_pair_into_avx2(const int16_t* from_first, const int16_t* from_second, int16_t* to_first,
                               int16_t* to_second);
#endif
void idct_row(int16_t* row);
void idct_column(int16_t* column);
void idct_dc_first_ac(int16_t* block);
// The transforms that decoder/entropy.h's coded blocks were left without:
// block from[i] of form forms[i] (BLOCK_FLAT, BLOCK_FIRST_AC, BLOCK_FULL),
// transformed into to[i], a block apart from the others. The full ones are
// transformed together, two at a time with AVX2.
void complete_blocks(const int16_t* const* from, const uint8_t* forms, int16_t* const* to, uint16_t count);
