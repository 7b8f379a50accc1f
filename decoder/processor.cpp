#include "decoder/processor.h"

#if defined(KIRIMON_AVX2)
// The C library's header is C in C++ clothing that only GCC accepts.
#if __has_include(<sys/platform/x86.h>) && !defined(__clang__)
#include <sys/platform/x86.h>
#define KIRIMON_LIBC_CPU_FEATURES 1
#else
#include <cpuid.h>
#endif
#endif

namespace {

#if defined(KIRIMON_AVX2)
// What the C library found when it started the process (AVX2 there and
// usable, the operating system saving its registers), or else asked of the
// processor directly in the three questions that tell: the compiler's own
// probe asks a score of them, each of which a virtual machine answers by a
// trap to its host.
bool ask_for_avx2()
{
#if defined(KIRIMON_LIBC_CPU_FEATURES)
    return CPU_FEATURE_ACTIVE(AVX2);
#else
    unsigned a, b, c, d;
    // AVX and the operating system's saving of the 256-bit registers.
    if (!__get_cpuid(1, &a, &b, &c, &d) || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0)
        return false;
    unsigned low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & 6) != 6)
        return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2) != 0;
#endif
}
#endif

// Asked at the first call rather than by an initialiser of its own, so that
// initialisers of other files (the kernels' choice) may ask too.
bool processor_avx2()
{
#if defined(KIRIMON_AVX2)
    static const bool has = ask_for_avx2();
    return has;
#else
    return false;
#endif
}

} // namespace

bool processor_has_avx2()
{
    return processor_avx2();
}
