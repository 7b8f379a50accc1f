// What the host processor offers beyond the x86-64 baseline.
#pragma once

// True when the processor has AVX2 (asked once, at the first call); whether
// the kernels use it is decoder/kernels.h's choice.
bool processor_has_avx2();
