// The inverse DCT of an MCU's blocks two at a time, one in each half of the
// 256-bit registers. Built for AVX2 and called only on processors that have it, so
// this file includes nothing whose inline code other files could share.
#include "decoder/idct.h"

#include <immintrin.h>

#include "decoder/idct_lanes.h"

namespace {

struct Lanes256 {
    LANE_OPERATIONS(__m256i, _mm256, si256)
};

// Two distinct blocks at once, one in each half of the registers, from
// `from_first` and `from_second` into `to_first` and `to_second` (the same
// blocks, or others apart from them), the coefficients first multiplied by
// `steps_first` and `steps_second` when `scaled`.
template <bool scaled>
void transform_pair(const int16_t* from_first, const int16_t* from_second, int16_t* to_first,
                    int16_t* to_second, const uint16_t* steps_first = nullptr,
                    const uint16_t* steps_second = nullptr)
{
    __m256i v[8];
    for (int r = 0; r < 8; ++r) {
        v[r] = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from_first + 8 * r))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(from_second + 8 * r)), 1);
        if constexpr (scaled)
            v[r] = _mm256_mullo_epi16(
                v[r], _mm256_inserti128_si256(
                          _mm256_castsi128_si256(
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(steps_first + 8 * r))),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(steps_second + 8 * r)), 1));
    }
    idct_lanes::transform_block<Lanes256>(v);
    for (int r = 0; r < 8; ++r) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to_first + 8 * r), _mm256_castsi256_si128(v[r]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to_second + 8 * r), _mm256_extracti128_si256(v[r], 1));
    }
}

} // namespace

void idct_blocks_avx2(int16_t* const* blocks, uint16_t count)
{
    uint16_t i = 0;
    for (; i + 1 < count; i = static_cast<uint16_t>(i + 2))
        transform_pair<false>(blocks[i], blocks[i + 1], blocks[i], blocks[i + 1]);
    if (i < count)
        idct_block(blocks[i]);
}

void idct_blocks_scaled_avx2(const int16_t* const* from, const uint16_t* const* steps, int16_t* const* to,
                             uint16_t count)
{
    uint16_t i = 0;
    for (; i + 1 < count; i = static_cast<uint16_t>(i + 2))
        transform_pair<true>(from[i], from[i + 1], to[i], to[i + 1], steps[i], steps[i + 1]);
    if (i < count)
        idct_blocks_scaled_baseline(from + i, steps + i, to + i, 1);
}
