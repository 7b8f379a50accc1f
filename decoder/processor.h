// What the host processor offers beyond the x86-64 baseline.
#pragma once

// True when the processor has AVX2 (asked once, at start-up) and its use
// is allowed; the *_avx2 routines are called only then.
bool processor_has_avx2();

// Allows (the default) or forbids the AVX2 routines, so that the SSE2 ones
// can be checked and timed on a processor that has both.
void allow_avx2(bool allowed);
