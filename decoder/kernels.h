// The routines whose fastest form depends on the processor, chosen once at
// start-up: the hot paths call them through g_kernels and ask nothing of
// the processor themselves.
#pragma once
#include <cstdint>

// The samples of a 16-pixel MCU with chroma at half the horizontal rate
// (4:2:2, 4:2:0), by those of its row 0: the luma of pixels 0-7 and 8-15 of
// row r starts 8r on from y_left and y_right, and its chroma row (sample j
// for pixels 2j and 2j + 1) 8 (r >> chroma_shift) on from cb and cr, where
// chroma_shift is 1 when two rows share a chroma row (4:2:0), else 0.
struct HalfRateRows {
    const int16_t* y_left;
    const int16_t* y_right;
    const int16_t* cb;
    const int16_t* cr;
    int chroma_shift;
};

struct Kernels {
    // idct_block on each of `count` distinct blocks.
    void (*idct_blocks)(int16_t* const* blocks, uint16_t count);
    // The inverse DCT of each of `count` blocks from[i], its coefficients
    // first multiplied by steps[i] (to 16 bits), into to[i] (from[i] itself,
    // or a block apart from every other one).
    void (*idct_blocks_scaled)(const int16_t* const* from, const uint16_t* const* steps, int16_t* const* to,
                               uint16_t count);
    // Colour pixels of rows 0 to count - 1 of such an MCU (an even count:
    // rows 2k and 2k + 1 are formed together): into the line buffers, 16
    // pixels of 3 bytes (R G B) from lines[r] + 3x, or as video memory holds
    // them, 16 pixels of 4 bytes (B G R 0) into pixels[r].
    void (*convert_rows_half)(const HalfRateRows& mcu, uint8_t* const* lines, int16_t x, int count);
    void (*video_rows_half)(const HalfRateRows& mcu, uint8_t (*pixels)[64], int count);
    // Colour pixels of the eight rows of a 4:4:4 MCU, the samples of row r
    // 8r on from y, cb and cr: into the line buffers (8 pixels of 3 bytes
    // from lines[r] + 3x) or as video memory holds them.
    void (*convert_rows_full)(const int16_t* y, const int16_t* cb, const int16_t* cr, uint8_t* const* lines,
                              int16_t x);
    void (*video_rows_full)(const int16_t* y, const int16_t* cb, const int16_t* cr, uint8_t pixels[8][32]);
    // Grey pixels of the eight rows of `count` blocks side by side (1 to
    // 16; blocks[j] holds pixels 8j to 8j + 7 of each row, row r 8r on):
    // 8 x count pixels of 3 bytes (R = G = B) from lines[r] + 3x.
    void (*convert_rows_grey)(const int16_t* const* blocks, int count, uint8_t* const* lines, int16_t x);
    // Rows of n pixels between 3-byte and 4-byte forms (decoder/video_copy.h):
    // picture R G B into video B G R, video bytes 0-2 packed, packed bytes
    // back into video bytes 0-2.
    void (*copy_rgb_to_video)(uint8_t* video, const uint8_t* rgb, int32_t n);
    void (*pack_from_video)(uint8_t* packed, const uint8_t* video, int32_t n);
    void (*unpack_to_video)(uint8_t* video, const uint8_t* packed, int32_t n);
};

// The baseline kernels (SSE2 on x86-64, plain C++ elsewhere) until the
// first choose_kernels.
extern Kernels g_kernels;

// Fills g_kernels with the AVX2 kernels when processor_has_avx2() and they
// are allowed, else the baseline ones. It runs once before main (decoder/kernels.cpp) and again
// on each allow_avx2; the program's start may call it as well, any number
// of times, at any time outside a kernel.
void choose_kernels();

// Allows (the default) or forbids the AVX2 kernels and chooses the kernels
// again, so that the baseline ones can be checked and timed on a processor
// that has both. Returns whether they were allowed before.
bool allow_avx2(bool allowed);
