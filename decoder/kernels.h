// The routines whose fastest form depends on the processor, chosen once at
// start-up: the hot paths call them through g_kernels and ask nothing of
// the processor themselves.
#pragma once
#include <cstdint>

// The samples of one pixel row of a 16-pixel MCU with chroma at half the
// horizontal rate (4:2:2, 4:2:0): luma pixels 0-7 and 8-15, and the chroma
// row (sample j for pixels 2j and 2j + 1). In 4:2:0 two rows name the same
// chroma row.
struct HalfRateRow {
    const int16_t* y_left;
    const int16_t* y_right;
    const int16_t* cb;
    const int16_t* cr;
};

struct Kernels {
    // idct_block on each of `count` distinct blocks.
    void (*idct_blocks)(int16_t* const* blocks, uint16_t count);
    // Colour pixels of `count` half-rate rows (an even number, rows 2k and
    // 2k + 1 formed together): into the line buffers, 16 pixels of 3 bytes
    // (R G B) at out[k], or as video memory holds them, 16 pixels of 4
    // bytes (B G R 0).
    void (*convert_rows_half)(const HalfRateRow* rows, uint8_t* const* out, int count);
    void (*video_rows_half)(const HalfRateRow* rows, uint8_t (*pixels)[64], int count);
    // Colour pixels of the eight rows of a 4:4:4 MCU, samples of row k at
    // 8k from y, cb and cr: into the line buffers (8 pixels of 3 bytes at
    // out[k]) or as video memory holds them.
    void (*convert_rows_full)(const int16_t* y, const int16_t* cb, const int16_t* cr, uint8_t* const out[8]);
    void (*video_rows_full)(const int16_t* y, const int16_t* cb, const int16_t* cr, uint8_t pixels[8][32]);
};

// The baseline kernels (SSE2 on x86-64, plain C++ elsewhere) until the
// first choose_kernels; it runs once before main, and again whenever
// allow_avx2 is called.
extern Kernels g_kernels;

// Fills g_kernels with the AVX2 kernels when processor_has_avx2(), else the
// baseline ones. Any number of calls, at any time outside a kernel.
void choose_kernels();
