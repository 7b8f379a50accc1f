// What the host processor offers beyond the x86-64 baseline.
#pragma once

// True when the processor has AVX2 (asked once, at the first call) and its
// use is allowed; choose_kernels (decoder/kernels.h) takes the AVX2
// kernels only then.
bool processor_has_avx2();

// Allows (the default) or forbids the AVX2 kernels and chooses the kernels
// again, so that the baseline ones can be checked and timed on a processor
// that has both. Returns whether they were allowed before.
bool allow_avx2(bool allowed);
