// The colour kernels of decoder/kernels.h for processors with AVX2: two
// 16-pixel rows with chroma at half the horizontal rate (4:2:0 and 4:2:2),
// or four 8-pixel rows of 4:4:4, at once; grey, two rows of two blocks.
#pragma once
#include <cstdint>

#include "decoder/kernels.h"

#if defined(KIRIMON_AVX2)
void convert_rows_half_avx2(const HalfRateRows& mcu, uint8_t* const* lines, int16_t x, int count);
void video_rows_half_avx2(const HalfRateRows& mcu, uint8_t (*pixels)[64], int count);
void convert_rows_full_avx2(const int16_t* y, const int16_t* cb, const int16_t* cr, uint8_t* const* lines,
                            int16_t x);
void video_rows_full_avx2(const int16_t* y, const int16_t* cb, const int16_t* cr, uint8_t pixels[8][32]);
void convert_rows_grey_avx2(const int16_t* const* blocks, int count, uint8_t* const* lines, int16_t x);
#endif
