// The conversion of two 16-pixel rows with chroma at half the horizontal
// rate (4:2:0 and 4:2:2) at once, for processors with AVX2
// (processor_has_avx2). Row k takes luma from y_left[k] (pixels 0-7) and
// y_right[k] (8-15), and chroma from cb[k] and cr[k] (sample j for pixels
// 2j and 2j + 1); in 4:2:0 both rows name the same chroma rows.
#pragma once
#include <cstdint>

#if defined(KIRIMON_AVX2)
// Into the line buffers: 16 pixels of 3 bytes, R G B, at out[k].
void convert_rows_half_avx2(const int16_t* const y_left[2], const int16_t* const y_right[2],
                            const int16_t* const cb[2], const int16_t* const cr[2], uint8_t* const out[2]);
// As video memory holds them: 16 pixels of 4 bytes, B G R 0.
void video_rows_half_avx2(const int16_t* const y_left[2], const int16_t* const y_right[2],
                          const int16_t* const cb[2], const int16_t* const cr[2], uint8_t pixels[2][64]);
#endif
