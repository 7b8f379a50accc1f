// Throughput of the block decoder's stages, and of a whole decode of a
// 12-megapixel 4:2:0 photograph beside libjpeg-turbo's decode of the same
// file, in megapixels per second. The photograph is drawn and compressed
// (cjpeg -quality 90) when the benchmark starts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <jpeglib.h>
#include <random>
#include <stdexcept>
#include <vector>

#include "decoder/colour.h"
#include "decoder/entropy.h"
#include "decoder/kernels.h"
#include "display/detect.h"
#include "display/display_state.h"
#include "display/mode.h"
#include "display/window.h"
#include "driver/reset.h"
#include "machine/machine.h"
#include "output/output_blocks.h"
#include "output/output_full.h"
#include "tests/decoder/jpeg_fixture.h"
#include "tests/decoder/kernel_choice.h"

namespace {

constexpr int photo_width = 4032;
constexpr int photo_height = 3024;

// Something like a photograph: soft colour fields, a texture of middle
// frequencies, sensor noise, and a few hard edges.
support::Image draw_photo()
{
    std::mt19937 random(1);
    std::normal_distribution<double> noise(0, 2.5);
    support::Image image;
    image.width = photo_width;
    image.height = photo_height;
    image.rgb.resize(static_cast<size_t>(photo_width) * photo_height * 3);
    for (int y = 0; y < photo_height; ++y)
        for (int x = 0; x < photo_width; ++x) {
            double u = x / double(photo_width), v = y / double(photo_height);
            double field[3] = {120 + 80 * std::sin(3.1 * u + 1.7 * v),
                               110 + 70 * std::sin(2.3 * v - 1.3 * u + 1),
                               100 + 90 * std::cos(1.9 * u * v * 6)};
            double texture = 18 * std::sin(x * 0.21 + 3 * std::sin(y * 0.05)) * std::sin(y * 0.17);
            bool in_shape =
                std::hypot(x - 2600.0, y - 1200.0) < 700 || (x > 500 && x < 1400 && y > 1800 && y < 2700);
            uint8_t* p = image.at(x, y);
            for (int c = 0; c < 3; ++c) {
                double value = field[c] + texture + noise(random) + (in_shape ? (c == 0 ? 60 : -40) : 0);
                p[c] = static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
            }
        }
    return image;
}

struct Photo {
    support::TempDir dir;
    std::string path;
    fixture::Jpeg jpeg;
};

Photo& photo()
{
    static Photo* p = [] {
        auto* made = new Photo;
        made->path =
            support::make_jpeg(made->dir, "photo", draw_photo(), {"-quality", "90", "-sample", "2x2"});
        fixture::reset_state();
        made->jpeg = fixture::load_jpeg(made->path);
        return made;
    }();
    return *p;
}

// Puts the program's records back to the photograph's headers and tables.
void reload()
{
    fixture::reset_state();
    fixture::load_jpeg(photo().path);
}

void count_pixels(benchmark::State& state, double pixels_per_iteration)
{
    state.counters["MP/s"] = benchmark::Counter(
        pixels_per_iteration * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

const double photo_pixels = double(photo_width) * photo_height;

// Runs `decode` over every MCU of the photograph's scan.
template <typename Decode> void walk_scan(Decode decode)
{
    const FrameHeader& f = g_state.frame;
    fixture::Feeder feeder(photo().jpeg.bytes, photo().jpeg.scan_data);
    begin_entropy_data();
    for (int row = 0; row < f.height; row += 8 * f.max_v)
        for (int col = 0; col < f.width; col += 8 * f.max_h) {
            feeder.top_up();
            decode();
        }
    finish_entropy_data();
}

// Entropy decoding alone: every symbol and magnitude of the scan is read,
// only the DC values are kept, no transform runs.
void BM_HuffmanDecode(benchmark::State& state)
{
    photo();
    for (auto _ : state) {
        state.PauseTiming();
        reload();
        state.ResumeTiming();
        walk_scan(decode_mcu_dc_only);
    }
    count_pixels(state, photo_pixels);
}
BENCHMARK(BM_HuffmanDecode)->Unit(benchmark::kMillisecond);

// Entropy decoding, dequantisation and the inverse DCT.
void BM_DecodeMcu(benchmark::State& state)
{
    photo();
    for (auto _ : state) {
        state.PauseTiming();
        reload();
        state.ResumeTiming();
        walk_scan(decode_mcu);
    }
    count_pixels(state, photo_pixels);
}
BENCHMARK(BM_DecodeMcu)->Unit(benchmark::kMillisecond);

// Dequantised coefficient blocks of the photograph's luma, read with
// libjpeg's coefficient access and put on our scale (step x 16).
std::vector<std::array<int16_t, 64>> luma_coefficients()
{
    std::string bytes = support::read_file(photo().path);
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&info, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
    jpeg_component_info* luma = &info.comp_info[0];
    std::vector<std::array<int16_t, 64>> blocks;
    for (JDIMENSION row = 0; row < luma->height_in_blocks && blocks.size() < 65536; ++row) {
        JBLOCKARRAY line =
            (*info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&info), arrays[0], row, 1, FALSE);
        for (JDIMENSION col = 0; col < luma->width_in_blocks; ++col) {
            std::array<int16_t, 64> b;
            for (int i = 0; i < 64; ++i)
                b[i] = static_cast<int16_t>(line[0][col][i] * luma->quant_table->quantval[i] * 16);
            blocks.push_back(b);
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return blocks;
}

// The inverse DCT over real blocks, DC-only ones included (the decoder
// itself takes those past the transform): one at a time, or in pairs as the
// decoder gives an MCU's blocks (two at once where the processor has AVX2).
void BM_Idct(benchmark::State& state)
{
    static const std::vector<std::array<int16_t, 64>> source = luma_coefficients();
    const size_t together = static_cast<size_t>(state.range(0));
    const size_t count = source.size() / together * together;
    std::vector<std::array<int16_t, 64>> work = source;
    for (auto _ : state) {
        state.PauseTiming();
        work = source;
        state.ResumeTiming();
        for (size_t i = 0; i < count; i += together) {
            int16_t* blocks[2] = {work[i].data(), work[i + together - 1].data()};
            g_kernels.idct_blocks(blocks, static_cast<uint16_t>(together));
        }
        benchmark::DoNotOptimize(work.data());
    }
    count_pixels(state, 64.0 * static_cast<double>(count));
}
BENCHMARK(BM_Idct)->Arg(1)->Arg(2)->ArgName("blocks")->Unit(benchmark::kMillisecond);

// Decoded MCUs of the photograph's first MCU row.
std::vector<McuBlocks> first_mcu_row(int mcus)
{
    reload();
    std::vector<McuBlocks> decoded(mcus);
    fixture::Feeder feeder(photo().jpeg.bytes, photo().jpeg.scan_data);
    begin_entropy_data();
    for (int i = 0; i < mcus; ++i) {
        feeder.top_up();
        decode_mcu();
        decoded[i] = g_state.mcu;
    }
    return decoded;
}

// Puts the six blocks that a 4:2:0 MCU fills in place.
void load_mcu_420(const McuBlocks& mcu)
{
    for (int b : {0, 1, 4, 5})
        std::memcpy(g_state.mcu.blocks[0][b], mcu.blocks[0][b], 128);
    std::memcpy(g_state.mcu.blocks[1][0], mcu.blocks[1][0], 128);
    std::memcpy(g_state.mcu.blocks[2][0], mcu.blocks[2][0], 128);
}

// A 4:4:4 MCU made of a decoded 4:2:0 MCU's first luma block and its two
// chroma blocks: real sample values, at the sampling the 4:4:4 routines take.
void load_mcu_444(const McuBlocks& mcu)
{
    for (int c = 0; c < 3; ++c)
        std::memcpy(g_state.mcu.blocks[c][0], mcu.blocks[c][0], 128);
}

// The benchmarks of the colour stages take the sampling (420: 16 x 16
// pixels an MCU, 444: 8 x 8) and the kernels (avx2 1: AVX2, 0: the
// baseline, SSE2) as arguments; the kernels stay chosen for the
// benchmark's lifetime, and it is skipped when AVX2 is asked for and
// missing.
struct ColourStage {
    explicit ColourStage(benchmark::State& state)
        : mcu_size(state.range(0) == 420 ? 16 : 8),
          choice(state.range(1) != 0 ? kernel_test::Isa::avx2 : kernel_test::Isa::baseline)
    {
        if (!choice.available())
            state.SkipWithError("the processor has no AVX2");
    }
    const int mcu_size;
    const kernel_test::KernelChoice choice;
};

void colour_stage_arguments(benchmark::internal::Benchmark* b)
{
    b->ArgsProduct({{420, 444}, {1, 0}})->ArgNames({"sampling", "avx2"});
}

// Colour conversion of decoded MCUs into line buffers, across one
// 4032-pixel MCU row.
void BM_ColourConvert(benchmark::State& state)
{
    const ColourStage stage(state);
    if (!stage.choice.available())
        return;
    const int mcus = photo_width / stage.mcu_size;
    const std::vector<McuBlocks> decoded = first_mcu_row(photo_width / 16);
    std::vector<std::vector<uint8_t>> rows(16, std::vector<uint8_t>(3 * photo_width));
    for (int i = 0; i < 16; ++i)
        g_state.lines.rows[i] = rows[i].data();
    for (auto _ : state) {
        for (int i = 0; i < mcus; ++i) {
            if (stage.mcu_size == 16) {
                load_mcu_420(decoded[i]);
                convert_mcu_22(static_cast<int16_t>(16 * i));
            } else {
                load_mcu_444(decoded[i / 2]);
                convert_mcu_11(static_cast<int16_t>(8 * i));
            }
        }
        benchmark::DoNotOptimize(rows[15].data());
    }
    count_pixels(state, double(stage.mcu_size) * stage.mcu_size * mcus);
}
BENCHMARK(BM_ColourConvert)->Apply(colour_stage_arguments);

// The whole decode as the scan driver runs it for a 4:2:0 picture: every
// MCU decoded and converted into the line buffers, each MCU row then
// copied into one picture in memory.
void BM_WholeDecode(benchmark::State& state)
{
    photo();
    std::vector<uint8_t> picture(static_cast<size_t>(photo_width) * photo_height * 3);
    std::vector<std::vector<uint8_t>> rows(16, std::vector<uint8_t>(3 * photo_width));
    for (auto _ : state) {
        state.PauseTiming();
        reload();
        for (int i = 0; i < 16; ++i)
            g_state.lines.rows[i] = rows[i].data();
        state.ResumeTiming();
        fixture::Feeder feeder(photo().jpeg.bytes, photo().jpeg.scan_data);
        begin_entropy_data();
        for (int row = 0; row < photo_height; row += 16) {
            for (int col = 0; col < photo_width; col += 16) {
                feeder.top_up();
                decode_mcu();
                convert_mcu_22(static_cast<int16_t>(col));
            }
            for (int i = 0; i < 16 && row + i < photo_height; ++i)
                std::memcpy(&picture[static_cast<size_t>(row + i) * photo_width * 3], rows[i].data(),
                            3 * photo_width);
        }
        finish_entropy_data();
        benchmark::DoNotOptimize(picture.data());
    }
    count_pixels(state, photo_pixels);
}
BENCHMARK(BM_WholeDecode)->Unit(benchmark::kMillisecond);

// Runs `body` on an emulated machine of the default kind whose board has
// been found and set to 640 x 400, with a 2044-pixel virtual screen (the
// widest pitch) that is one 16-line MCU row of the photograph tall.
const std::function<void()>* machine_body = nullptr;

int run_machine_body(int, char**)
{
    reset_program();
    if (detect_board() < 0 || check_chip_id() != 0)
        throw std::runtime_error("no board answers");
    program_mode(0);
    detect_vendor_code();
    select_accelerator_output();
    size_video_memory();
    constexpr int16_t pitch = 2044;
    reload();
    g_state.frame.width = pitch;
    g_state.frame.height = 16;
    DisplayGeometry& g = g_display.geometry;
    g.screen_width = 640;
    g.screen_height = 400;
    g.virtual_width = pitch;
    g.vram_lines = static_cast<int16_t>((4 << 20) / (4 * pitch));
    g.shown_width = pitch;
    set_pitch(pitch);
    (*machine_body)();
    return 0;
}

void on_machine(const std::function<void()>& body)
{
    machine::MachineConfig config;
    config.display = machine::FrontendKind::None;
    machine::Machine m(config);
    machine_body = &body;
    m.run(run_machine_body, {"KIRIMON"});
    machine_body = nullptr;
}

// Full-size row output: 16 converted rows of 2044 pixels into the window,
// bank by bank, as -m0 places every MCU row.
void BM_RowOutput(benchmark::State& state)
{
    on_machine([&] {
        std::vector<std::vector<uint8_t>> rows(16, std::vector<uint8_t>(3 * photo_width));
        std::mt19937 random(3);
        for (auto& row : rows)
            for (uint8_t& byte : row)
                byte = static_cast<uint8_t>(random());
        g_state.lines.row_count = 16;
        g_state.lines.row_bytes = static_cast<int16_t>(3 * 2048);
        for (int i = 0; i < 16; ++i)
            g_state.lines.rows[i] = rows[i].data();
        for (auto _ : state)
            output_rows_full(0);
    });
    count_pixels(state, 16.0 * 2044);
}
BENCHMARK(BM_RowOutput);

// Block mode's drawing of decoded MCUs straight into the window (colour
// conversion included), across a 2044-pixel row: 127 MCUs of 4:2:0 or
// 255 of 4:4:4.
void BM_BlockDrawing(benchmark::State& state)
{
    const ColourStage stage(state);
    if (!stage.choice.available())
        return;
    const int mcus = 2044 / stage.mcu_size;
    const std::vector<McuBlocks> decoded = first_mcu_row(2044 / 16 + 1);
    on_machine([&] {
        if (stage.mcu_size == 8) {
            g_state.frame.max_h = g_state.frame.max_v = 1;
            for (auto& component : g_state.frame.components)
                component.h = component.v = 1;
        }
        for (auto _ : state)
            for (int i = 0; i < mcus; ++i) {
                if (stage.mcu_size == 16) {
                    load_mcu_420(decoded[i]);
                    draw_blocks_22(static_cast<int16_t>(16 * i), 0);
                } else {
                    load_mcu_444(decoded[i / 2]);
                    draw_blocks_11(static_cast<int16_t>(8 * i), 0);
                }
            }
    });
    count_pixels(state, double(stage.mcu_size) * stage.mcu_size * mcus);
}
BENCHMARK(BM_BlockDrawing)->Apply(colour_stage_arguments);

// libjpeg-turbo on the same file into memory, with its accurate integer
// transform; once with its default smoothed chroma upsampling, once with
// replicated chroma as ours.
void BM_LibjpegTurbo(benchmark::State& state)
{
    std::string bytes = support::read_file(photo().path);
    std::vector<uint8_t> picture(static_cast<size_t>(photo_width) * photo_height * 3);
    for (auto _ : state) {
        jpeg_decompress_struct info;
        jpeg_error_mgr error;
        info.err = jpeg_std_error(&error);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        jpeg_read_header(&info, TRUE);
        info.dct_method = JDCT_ISLOW;
        info.do_fancy_upsampling = state.range(0) != 0 ? TRUE : FALSE;
        jpeg_start_decompress(&info);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = picture.data() + static_cast<size_t>(info.output_scanline) * photo_width * 3;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(picture.data());
    }
    count_pixels(state, photo_pixels);
}
BENCHMARK(BM_LibjpegTurbo)->Arg(1)->Arg(0)->ArgName("fancy_upsampling")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
