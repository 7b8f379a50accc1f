// The kernels under test: a guard that takes the AVX2 kernels or the
// baseline ones (SSE2 on x86-64) for its lifetime and always puts back the
// choice it found, however the test ends.
#pragma once
#include <ostream>

#include "decoder/kernels.h"
#include "decoder/processor.h"

namespace kernel_test {

// `chosen`: as the processor chooses, for tests whose code calls no kernel.
enum class Isa { chosen, baseline, avx2 };

inline const char* isa_name(Isa isa)
{
    return isa == Isa::avx2 ? "Avx2" : isa == Isa::baseline ? "Baseline" : "Chosen";
}

inline void PrintTo(Isa isa, std::ostream* out)
{
    *out << isa_name(isa);
}

class KernelChoice {
  public:
    explicit KernelChoice(Isa isa)
        : was_allowed_(allow_avx2(true)), available_(isa != Isa::avx2 || processor_has_avx2())
    {
        allow_avx2(isa != Isa::baseline);
    }
    ~KernelChoice() { allow_avx2(was_allowed_); }
    KernelChoice(const KernelChoice&) = delete;
    KernelChoice& operator=(const KernelChoice&) = delete;

    // False when AVX2 was asked for and the processor has none: the
    // baseline kernels are in place then, and the test is to be skipped
    // rather than run them a second time.
    bool available() const { return available_; }

  private:
    bool was_allowed_;
    bool available_;
};

} // namespace kernel_test
