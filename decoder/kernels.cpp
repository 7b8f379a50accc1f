/*
 * Keeps one table of function pointers for the processor-dependent routines and overwrites it
 * whole with a constant baseline or AVX2 table, first during static initialisation, then whenever
 * the permission flag is set.
 */
#include "decoder/kernels.h"

#include "decoder/colour.h"
#include "decoder/colour_avx2.h"
#include "decoder/idct.h"
#include "decoder/processor.h"
#include "decoder/video_copy.h"

namespace {

// Entries match the members of Kernels by position; the last three share one signature, so
// swapping them would still compile.
constexpr Kernels BASELINE_KERNELS = {idct_blocks_baseline,       idct_blocks_scaled_baseline,
                                      convert_rows_half_baseline, video_rows_half_baseline,
                                      convert_rows_full_baseline, video_rows_full_baseline,
                                      convert_rows_grey_baseline, copy_rgb_to_video_baseline,
                                      pack_from_video_baseline,   unpack_to_video_baseline};

#if defined(KIRIMON_AVX2)
constexpr Kernels AVX2_KERNELS = {idct_blocks_avx2,       idct_blocks_scaled_avx2, convert_rows_half_avx2,
                                  video_rows_half_avx2,   convert_rows_full_avx2,  video_rows_full_avx2,
                                  convert_rows_grey_avx2, copy_rgb_to_video_avx2,  pack_from_video_avx2,
                                  unpack_to_video_avx2};
#endif

} // namespace

// Constant-initialised, so that it holds working kernels before any
// initialiser runs.
Kernels g_kernels = BASELINE_KERNELS;

namespace {

bool avx2_allowed = true;

} // namespace

void choose_kernels()
{
#if defined(KIRIMON_AVX2)
    // The copy takes no lock, so no other thread may be calling through g_kernels meanwhile.
    g_kernels = processor_has_avx2() && avx2_allowed ? AVX2_KERNELS : BASELINE_KERNELS;
#else
    g_kernels = BASELINE_KERNELS;
#endif
}

namespace {

// The choice made before main, for code that runs kernels without the
// program's reset (the benchmarks' stages).
const bool chosen_at_start = (choose_kernels(), true);

} // namespace

bool allow_avx2(bool allowed)
{
    const bool was = avx2_allowed;
    avx2_allowed = allowed;
    // Must follow the assignment, since the choice reads the flag; without KIRIMON_AVX2 only the
    // flag changes and the baseline table stays.
    choose_kernels();
    return was;
}
