// The baseline forms of the video copies: sixteen pixels per step (48
// packed bytes, 64 video bytes) with SSE2, the rest one at a time.
#include "decoder/video_copy.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)

inline __m128i load(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store(uint8_t* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Four 4-byte pixels to their first three bytes, packed into bytes 0-11.
inline __m128i pack_four(__m128i pixels)
{
    // Each 64-bit lane: pixel 0 at bytes 0-2, pixel 1 moved down to 3-5.
    const __m128i pairs =
        _mm_or_si128(_mm_and_si128(pixels, _mm_set1_epi64x(0x0000000000FFFFFF)),
                     _mm_and_si128(_mm_srli_epi64(pixels, 8), _mm_set1_epi64x(0x0000FFFFFF000000)));
    // The upper lane's six bytes follow the lower lane's.
    return _mm_or_si128(_mm_and_si128(pairs, _mm_set_epi64x(0, -1)),
                        _mm_srli_si128(_mm_and_si128(pairs, _mm_set_epi64x(-1, 0)), 2));
}

// 48 packed bytes (16 pixels of 3 bytes) into three registers holding
// bytes 0, 1 and 2 of every pixel: four rounds of interleaving with the
// upper halves, each of which moves every byte a step nearer its place.
inline void split_sixteen(const uint8_t* packed, __m128i& first, __m128i& second, __m128i& third)
{
    first = load(packed);
    second = load(packed + 16);
    third = load(packed + 32);
    for (int round = 0; round < 4; ++round) {
        const __m128i x = _mm_unpacklo_epi8(first, _mm_unpackhi_epi64(second, second));
        const __m128i y = _mm_unpacklo_epi8(_mm_unpackhi_epi64(first, first), third);
        const __m128i z = _mm_unpacklo_epi8(second, _mm_unpackhi_epi64(third, third));
        first = x;
        second = y;
        third = z;
    }
}

// The fourth byte of each video pixel kept, the other three from `pixels`.
inline void store_keeping_fourth(uint8_t* video, __m128i pixels)
{
    const __m128i fourth = _mm_and_si128(load(video), _mm_set1_epi32(static_cast<int>(0xFF000000u)));
    store(video, _mm_or_si128(pixels, fourth));
}

// Sixteen pixels whose bytes 0, 1 and 2 are in `low`, `middle` and `high`
// into video memory.
inline void store_sixteen(uint8_t* video, __m128i low, __m128i middle, __m128i high)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i pairs_0 = _mm_unpacklo_epi8(low, middle), pairs_1 = _mm_unpackhi_epi8(low, middle);
    const __m128i rest_0 = _mm_unpacklo_epi8(high, zero), rest_1 = _mm_unpackhi_epi8(high, zero);
    store_keeping_fourth(video, _mm_unpacklo_epi16(pairs_0, rest_0));
    store_keeping_fourth(video + 16, _mm_unpackhi_epi16(pairs_0, rest_0));
    store_keeping_fourth(video + 32, _mm_unpacklo_epi16(pairs_1, rest_1));
    store_keeping_fourth(video + 48, _mm_unpackhi_epi16(pairs_1, rest_1));
}

#endif

} // namespace

// Picture pixels R G B into video pixels B G R.
void copy_rgb_to_video_baseline(uint8_t* video, const uint8_t* rgb, int32_t n)
{
    int32_t k = 0;
#if defined(__SSE2__)
    for (; k + 16 <= n; k += 16, rgb += 48, video += 64) {
        __m128i red, green, blue;
        split_sixteen(rgb, red, green, blue);
        store_sixteen(video, blue, green, red);
    }
#endif
    for (; k < n; ++k, rgb += 3, video += 4) {
        video[0] = rgb[2];
        video[1] = rgb[1];
        video[2] = rgb[0];
    }
}

// Bytes 0, 1 and 2 of video pixels, packed in the same order.
void pack_from_video_baseline(uint8_t* packed, const uint8_t* video, int32_t n)
{
    int32_t k = 0;
#if defined(__SSE2__)
    for (; k + 16 <= n; k += 16, packed += 48, video += 64) {
        const __m128i a = pack_four(load(video)), b = pack_four(load(video + 16));
        const __m128i c = pack_four(load(video + 32)), d = pack_four(load(video + 48));
        store(packed, _mm_or_si128(a, _mm_slli_si128(b, 12)));
        store(packed + 16, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        store(packed + 32, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
    }
#endif
    for (; k < n; ++k, packed += 3, video += 4) {
        packed[0] = video[0];
        packed[1] = video[1];
        packed[2] = video[2];
    }
}

// Packed bytes into bytes 0, 1 and 2 of video pixels, in the same order.
void unpack_to_video_baseline(uint8_t* video, const uint8_t* packed, int32_t n)
{
    int32_t k = 0;
#if defined(__SSE2__)
    for (; k + 16 <= n; k += 16, packed += 48, video += 64) {
        __m128i first, second, third;
        split_sixteen(packed, first, second, third);
        store_sixteen(video, first, second, third);
    }
#endif
    for (; k < n; ++k, packed += 3, video += 4) {
        video[0] = packed[0];
        video[1] = packed[1];
        video[2] = packed[2];
    }
}
