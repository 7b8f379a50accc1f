// Block copies between 3-byte rows and video memory, and the host spans of
// the window that they run over.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "decoder/kernels.h"
#include "display/display_state.h"
#include "display/hardware.h"
#include "display/window.h"
#include "machine/board.h"
#include "machine/machine.h"
#include "output/output_full.h"
#include "tests/decoder/kernel_choice.h"
#include "tests/display_view/harness.h"

namespace display_view {
namespace {

uint8_t noise(size_t i, uint32_t seed)
{
    uint32_t h = static_cast<uint32_t>(i) * 2654435761u ^ seed * 40503u;
    h ^= h >> 15;
    return static_cast<uint8_t>(h * 0x2C1B3C6Du >> 24);
}

using kernel_test::Isa;

class VideoCopy : public testing::TestWithParam<Isa> {};

// Every count of pixels across the 8- and 16-pixel steps, at odd host
// addresses, against the byte-by-byte rule, with guard bytes around what
// is written; what is read is a copy of its exact size, which the
// sanitizer build watches for reads past it.
TEST_P(VideoCopy, AgreesWithTheByteRuleAndStaysInItsPixels)
{
    kernel_test::KernelChoice choice(GetParam());
    if (!choice.available())
        GTEST_SKIP() << "no AVX2";
    constexpr size_t GUARD = 40;
    for (int32_t n = 0; n <= 70; ++n) {
        for (size_t skew = 0; skew < 3; ++skew) {
            std::vector<uint8_t> packed(GUARD + 3 * n + GUARD + skew);
            std::vector<uint8_t> video(GUARD + 4 * n + GUARD + skew);
            for (size_t i = 0; i < packed.size(); ++i)
                packed[i] = noise(i, 1 + n);
            for (size_t i = 0; i < video.size(); ++i)
                video[i] = noise(i, 1000 + n);
            const std::vector<uint8_t> packed_read(packed.begin() + GUARD + skew,
                                                   packed.begin() + GUARD + skew + 3 * n);
            const std::vector<uint8_t> video_read(video.begin() + GUARD + skew,
                                                  video.begin() + GUARD + skew + 4 * n);
            const uint8_t* p = packed_read.data();
            const uint8_t* v = video_read.data();

            std::vector<uint8_t> want = video;
            uint8_t* w = want.data() + GUARD + skew;
            for (int32_t k = 0; k < n; ++k) {
                w[4 * k] = p[3 * k + 2];
                w[4 * k + 1] = p[3 * k + 1];
                w[4 * k + 2] = p[3 * k];
            }
            std::vector<uint8_t> got = video;
            g_kernels.copy_rgb_to_video(got.data() + GUARD + skew, p, n);
            EXPECT_EQ(got, want) << "copy_rgb_to_video, " << n << " pixels";

            want = video;
            for (int32_t k = 0; k < n; ++k)
                std::memcpy(w + 4 * k, p + 3 * k, 3);
            got = video;
            g_kernels.unpack_to_video(got.data() + GUARD + skew, p, n);
            EXPECT_EQ(got, want) << "unpack_to_video, " << n << " pixels";

            std::vector<uint8_t> want_packed = packed;
            for (int32_t k = 0; k < n; ++k)
                std::memcpy(want_packed.data() + GUARD + skew + 3 * k, v + 4 * k, 3);
            std::vector<uint8_t> got_packed = packed;
            g_kernels.pack_from_video(got_packed.data() + GUARD + skew, v, n);
            EXPECT_EQ(got_packed, want_packed) << "pack_from_video, " << n << " pixels";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, VideoCopy, testing::Values(Isa::baseline, Isa::avx2),
                         [](const testing::TestParamInfo<Isa>& info) {
                             return kernel_test::isa_name(info.param);
                         });

// With 640-pixel lines on 4 MB, line 1638 starts 15360 bytes into bank
// 0xFF, and GR0A then shows bank 0x00: the halves no longer continue each
// other, and a row there is written byte by byte around the wrap.
TEST(WindowSpan, OneRunOfHostMemoryOrNone)
{
    machine::MachineConfig config = quiet_machine();
    config.ems_present = false;
    auto run = run_on_machine(config, [] {
        set_up_and_draw(0, 640, 400, 0);
        const uint8_t* vram = machine::Machine::current().board().vram().data();
        ASSERT_EQ(g_display.window.pitch, 640);

        uint16_t off = map_window(0, 10);
        EXPECT_EQ(window_span(off, 2560), vram + 10 * 2560) << "across the halves";
        EXPECT_EQ(window_span(0x7FF0, 16), vram + (10 * 2560 - off) + 0x7FF0);
        EXPECT_EQ(window_span(0x7FF0, 17), nullptr) << "past the window";

        off = map_window(0, 1638);
        ASSERT_EQ(off, 15360);
        EXPECT_EQ(window_span(off, 1024), vram + 0x3FC000 + 15360);
        EXPECT_EQ(window_span(0x4000, 1536), vram);
        EXPECT_EQ(window_span(off, 2560), nullptr) << "the halves wrap apart";

        std::vector<uint8_t> row(3 * 640);
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = noise(i, 7);
        put_output_row(1638, row.data(), 640);
        const machine::ZeroedMemory& memory = machine::Machine::current().board().vram();
        for (uint32_t k = 0; k < 640; ++k) {
            const uint32_t at = (1638u * 2560 + 4 * k) % 0x400000;
            ASSERT_EQ(memory[at], row[3 * k + 2]) << k;
            ASSERT_EQ(memory[at + 1], row[3 * k + 1]) << k;
            ASSERT_EQ(memory[at + 2], row[3 * k]) << k;
        }
    });
    EXPECT_EQ(run.exit_code, 0) << run.out;
}

} // namespace
} // namespace display_view
