// The operations on 16-bit lanes that the lane templates (idct_lanes.h,
// colour_lanes.h) are written in. Every one of them works within each
// 128-bit half of a vector, so that a 256-bit vector holds two independent
// halves.
#pragma once
#include <cstdint>

// Defines the lane operations of a vector type from its intrinsics' prefix
// and suffix (e.g. _mm / si128), inside the struct that names them.
#define LANE_OPERATIONS(vector, prefix, whole)                                                               \
    using V = vector;                                                                                        \
    static V load(const int16_t* samples)                                                                    \
    {                                                                                                        \
        return prefix##_loadu_##whole(reinterpret_cast<const V*>(samples));                                  \
    }                                                                                                        \
    static V zero()                                                                                          \
    {                                                                                                        \
        return prefix##_setzero_##whole();                                                                   \
    }                                                                                                        \
    static V set1(int16_t k)                                                                                 \
    {                                                                                                        \
        return prefix##_set1_epi16(k);                                                                       \
    }                                                                                                        \
    static V mulhi(V a, V b)                                                                                 \
    {                                                                                                        \
        return prefix##_mulhi_epi16(a, b);                                                                   \
    }                                                                                                        \
    static V mullo(V a, V b)                                                                                 \
    {                                                                                                        \
        return prefix##_mullo_epi16(a, b);                                                                   \
    }                                                                                                        \
    static V add(V a, V b)                                                                                   \
    {                                                                                                        \
        return prefix##_add_epi16(a, b);                                                                     \
    }                                                                                                        \
    static V sub(V a, V b)                                                                                   \
    {                                                                                                        \
        return prefix##_sub_epi16(a, b);                                                                     \
    }                                                                                                        \
    static V bit_or(V a, V b)                                                                                \
    {                                                                                                        \
        return prefix##_or_##whole(a, b);                                                                    \
    }                                                                                                        \
    static V bit_and(V a, V b)                                                                               \
    {                                                                                                        \
        return prefix##_and_##whole(a, b);                                                                   \
    }                                                                                                        \
    static V and_not(V a, V b)                                                                               \
    {                                                                                                        \
        return prefix##_andnot_##whole(a, b);                                                                \
    }                                                                                                        \
    static V nonzero(V a)                                                                                    \
    {                                                                                                        \
        return prefix##_xor_##whole(prefix##_cmpeq_epi16(a, prefix##_setzero_##whole()),                     \
                                    prefix##_set1_epi16(-1));                                                \
    }                                                                                                        \
    static bool any(V mask)                                                                                  \
    {                                                                                                        \
        return prefix##_movemask_epi8(mask) != 0;                                                            \
    }                                                                                                        \
    template <int n> static V shift_left(V a)                                                                \
    {                                                                                                        \
        return prefix##_slli_epi16(a, n);                                                                    \
    }                                                                                                        \
    template <int n> static V shift_right(V a)                                                               \
    {                                                                                                        \
        return prefix##_srli_epi16(a, n);                                                                    \
    }                                                                                                        \
    template <int n> static V shift_right_signed(V a)                                                        \
    {                                                                                                        \
        return prefix##_srai_epi16(a, n);                                                                    \
    }                                                                                                        \
    /* Lanes clamped to 0-255, the bytes of a then those of b. */                                            \
    static V pack_unsigned(V a, V b)                                                                         \
    {                                                                                                        \
        return prefix##_packus_epi16(a, b);                                                                  \
    }                                                                                                        \
    static V low8(V a, V b)                                                                                  \
    {                                                                                                        \
        return prefix##_unpacklo_epi8(a, b);                                                                 \
    }                                                                                                        \
    static V high8(V a, V b)                                                                                 \
    {                                                                                                        \
        return prefix##_unpackhi_epi8(a, b);                                                                 \
    }                                                                                                        \
    static V low16(V a, V b)                                                                                 \
    {                                                                                                        \
        return prefix##_unpacklo_epi16(a, b);                                                                \
    }                                                                                                        \
    static V high16(V a, V b)                                                                                \
    {                                                                                                        \
        return prefix##_unpackhi_epi16(a, b);                                                                \
    }                                                                                                        \
    static V low32(V a, V b)                                                                                 \
    {                                                                                                        \
        return prefix##_unpacklo_epi32(a, b);                                                                \
    }                                                                                                        \
    static V high32(V a, V b)                                                                                \
    {                                                                                                        \
        return prefix##_unpackhi_epi32(a, b);                                                                \
    }                                                                                                        \
    static V low64(V a, V b)                                                                                 \
    {                                                                                                        \
        return prefix##_unpacklo_epi64(a, b);                                                                \
    }                                                                                                        \
    static V high64(V a, V b)                                                                                \
    {                                                                                                        \
        return prefix##_unpackhi_epi64(a, b);                                                                \
    }
