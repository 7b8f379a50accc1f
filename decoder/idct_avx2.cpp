// The inverse DCT of two blocks at once, one in each half of the 256-bit
// registers. Built for AVX2 and called only on processors that have it, so
// this file includes nothing whose inline code other files could share.
#include "decoder/idct.h"

#include <immintrin.h>

#include "decoder/idct_lanes.h"

namespace {

struct Lanes256 {
    IDCT_LANE_OPERATIONS(__m256i, _mm256, si256)
};

} // namespace

void idct_block_pair_into_avx2(const int16_t* from_first, const int16_t* from_second, int16_t* to_first,
                               int16_t* to_second)
{
    __m256i v[8];
    for (int r = 0; r < 8; ++r)
        v[r] = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from_first + 8 * r))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(from_second + 8 * r)), 1);
    idct_lanes::transform_block<Lanes256>(v);
    for (int r = 0; r < 8; ++r) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to_first + 8 * r), _mm256_castsi256_si128(v[r]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to_second + 8 * r), _mm256_extracti128_si256(v[r], 1));
    }
}

void idct_block_pair_avx2(int16_t* first, int16_t* second)
{
    idct_block_pair_into_avx2(first, second, first, second);
}
