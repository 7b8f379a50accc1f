// The video copies on 256-bit registers: eight pixels per step, each
// 128-bit half rearranging four of them with one byte shuffle (which the
// baseline's SSE2 lacks, so the two forms are not one algorithm over the
// vector width). Each step reads and writes no further than its own eight
// pixels and the next few, so the last steps are left to the baseline form,
// which stays within the `n` pixels. Built for AVX2 and called only on
// processors that have it, so this file includes nothing whose inline code
// other files could share.
#include "decoder/video_copy.h"

#include <immintrin.h>

namespace {

inline __m128i load128(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline __m256i load256(const uint8_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
inline void store256(uint8_t* p, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Packed pixels 0-3 in the lower half and 4-7 in the upper: bytes 0 to
// 15 and 12 to 27 (four bytes past the eight pixels are read).
inline __m256i packed_eight(const uint8_t* packed)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(load128(packed)), load128(packed + 12), 1);
}

// The shuffle index that gives a zero byte.
constexpr char Z = static_cast<char>(0x80);

// Eight video pixels from `pixels` (byte 3 of each zero), keeping byte 3
// of the pixels already there.
inline void store_keeping_fourth(uint8_t* video, __m256i pixels)
{
    const __m256i fourth = _mm256_and_si256(load256(video), _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
    store256(video, _mm256_or_si256(pixels, fourth));
}

} // namespace

void copy_rgb_to_video_avx2(uint8_t* video, const uint8_t* rgb, int32_t n)
{
    const __m256i swap = _mm256_setr_epi8(2, 1, 0, Z, 5, 4, 3, Z, 8, 7, 6, Z, 11, 10, 9, Z, 2, 1, 0, Z, 5, 4,
                                          3, Z, 8, 7, 6, Z, 11, 10, 9, Z);
    int32_t k = 0;
    // 28 bytes read of the 3 n: while k + 10 <= n.
    for (; k + 10 <= n; k += 8, rgb += 24, video += 32)
        store_keeping_fourth(video, _mm256_shuffle_epi8(packed_eight(rgb), swap));
    copy_rgb_to_video_baseline(video, rgb, n - k);
}

void unpack_to_video_avx2(uint8_t* video, const uint8_t* packed, int32_t n)
{
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, Z, 3, 4, 5, Z, 6, 7, 8, Z, 9, 10, 11, Z, 0, 1, 2, Z, 3,
                                            4, 5, Z, 6, 7, 8, Z, 9, 10, 11, Z);
    int32_t k = 0;
    for (; k + 10 <= n; k += 8, packed += 24, video += 32)
        store_keeping_fourth(video, _mm256_shuffle_epi8(packed_eight(packed), spread));
    unpack_to_video_baseline(video, packed, n - k);
}

void pack_from_video_avx2(uint8_t* packed, const uint8_t* video, int32_t n)
{
    // Each half's four pixels to its bytes 0-11, then the upper half's
    // twelve bytes moved down to follow the lower half's: 24 bytes, and 8
    // more of no account that the next step writes over.
    const __m256i gather = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, Z, Z, Z, Z, 0, 1, 2, 4, 5,
                                            6, 8, 9, 10, 12, 13, 14, Z, Z, Z, Z);
    const __m256i close_up = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    int32_t k = 0;
    // 32 bytes written of the 3 n: while k + 11 <= n.
    for (; k + 11 <= n; k += 8, video += 32, packed += 24)
        store256(packed, _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(load256(video), gather), close_up));
    pack_from_video_baseline(packed, video, n - k);
}
