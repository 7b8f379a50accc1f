// What the host processor offers beyond the x86-64 baseline.
#pragma once

// True when the processor has AVX2 (asked once, at start-up); the *_avx2
// routines are called only then.
bool processor_has_avx2();
