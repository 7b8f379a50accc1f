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

} // namespace

bool processor_has_avx2()
{
    return avx2;
}
