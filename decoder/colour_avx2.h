// Colour conversion of several rows at once, for processors with AVX2
// (processor_has_avx2): two 16-pixel rows with chroma at half the
// horizontal rate (4:2:0 and 4:2:2), or four 8-pixel rows of 4:4:4.
#pragma once
#include <cstdint>

// The samples of one such row: luma pixels 0-7 and 8-15, and the chroma
// row (sample j for pixels 2j and 2j + 1). In 4:2:0 two rows name the same
// chroma row.
struct HalfRateRow {
    const int16_t* y_left;
    const int16_t* y_right;
    const int16_t* cb;
    const int16_t* cr;
};

#if defined(KIRIMON_AVX2)
// Into the line buffers: 16 pixels of 3 bytes, R G B, at out[k].
void convert_rows_half_avx2(const HalfRateRow rows[2], uint8_t* const out[2]);
// As video memory holds them: 16 pixels of 4 bytes, B G R 0.
void video_rows_half_avx2(const HalfRateRow rows[2], uint8_t pixels[2][64]);
// Rows k = 0 to 3 of 4:4:4 samples, 8 apart from y, cb and cr: into the line
// buffers (8 pixels of 3 bytes at out[k]) or as video memory holds them.
void convert_rows_full_avx2(const int16_t* y, const int16_t* cb, const int16_t* cr, uint8_t* const out[4]);
void video_rows_full_avx2(const int16_t* y, const int16_t* cb, const int16_t* cr, uint8_t pixels[4][32]);
#endif
