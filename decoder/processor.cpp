#include "decoder/processor.h"

namespace {

#if defined(KIRIMON_AVX2)
const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#else
const bool avx2 = false;
#endif

bool avx2_allowed = true;

} // namespace

bool processor_has_avx2()
{
    return avx2 && avx2_allowed;
}

void allow_avx2(bool allowed)
{
    avx2_allowed = allowed;
}
