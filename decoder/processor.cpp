#include "decoder/processor.h"

#include "decoder/kernels.h"

namespace {

// Asked at the first call rather than by an initialiser of its own, so that
// initialisers of other files (the kernels' choice) may ask too.
bool processor_avx2()
{
#if defined(KIRIMON_AVX2)
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

bool avx2_allowed = true;

} // namespace

bool processor_has_avx2()
{
    return processor_avx2() && avx2_allowed;
}

bool allow_avx2(bool allowed)
{
    const bool was = avx2_allowed;
    avx2_allowed = allowed;
    choose_kernels();
    return was;
}
