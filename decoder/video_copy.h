// Rows of pixels between the 3-byte form of the line buffers and the EMS
// slots and the 4-byte pixels of video memory, over host memory that
// window_span (display/hardware.h) has shown to lie behind the window. A
// video pixel's fourth byte is never changed, and no byte outside the `n`
// pixels is read or written. The hot paths call them through g_kernels
// (decoder/kernels.h).
#pragma once
#include <cstdint>

// Picture pixels R G B into video pixels B G R.
void copy_rgb_to_video_baseline(uint8_t* video, const uint8_t* rgb, int32_t n);
// Bytes 0, 1 and 2 of video pixels, packed in the same order.
void pack_from_video_baseline(uint8_t* packed, const uint8_t* video, int32_t n);
// Packed bytes into bytes 0, 1 and 2 of video pixels, in the same order.
void unpack_to_video_baseline(uint8_t* video, const uint8_t* packed, int32_t n);

#if defined(KIRIMON_AVX2)
void copy_rgb_to_video_avx2(uint8_t* video, const uint8_t* rgb, int32_t n);
void pack_from_video_avx2(uint8_t* packed, const uint8_t* video, int32_t n);
void unpack_to_video_avx2(uint8_t* video, const uint8_t* packed, int32_t n);
#endif
