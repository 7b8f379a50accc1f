// The 4:2:0 conversion of two pixel rows at once, for processors with AVX2
// (processor_has_avx2). Rows 0 and 1 take luma from y_left[k] (pixels 0-7)
// and y_right[k] (8-15), and both the chroma rows cb and cr (sample j for
// pixels 2j and 2j + 1).
#pragma once
#include <cstdint>

#if defined(KIRIMON_AVX2)
// Into the line buffers: 16 pixels of 3 bytes, R G B, at out[k].
void convert_rows_420_avx2(const int16_t* const y_left[2], const int16_t* const y_right[2], const int16_t* cb,
                           const int16_t* cr, uint8_t* const out[2]);
// As video memory holds them: 16 pixels of 4 bytes, B G R 0.
void video_rows_420_avx2(const int16_t* const y_left[2], const int16_t* const y_right[2], const int16_t* cb,
                         const int16_t* cr, uint8_t pixels[2][64]);
#endif
