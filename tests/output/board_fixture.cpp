/*
 * A test body runs as a program on an emulated board, and its result is judged by comparing two
 * byte arrays: the board's video memory and a model that the test updates itself. Both start from
 * the same address-derived pattern, so a missing write shows as well as a stray one. The usual
 * order inside on_board() is apply(), fill_sentinel(), the drawing with matching model writes,
 * then compare().
 */
#include "tests/output/board_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "core/program_state.h"
#include "display/detect.h"
#include "display/display_state.h"
#include "display/hardware.h"
#include "display/mode.h"
#include "display/window.h"
#include "machine/board.h"
#include "machine/machine.h"
#include "tests/support/program_harness.h"

namespace output_test {

namespace {

int g_vram_mb = 1;
// Points at a local of on_board(), so read_video_memory() and compare() must be called from within
// the body.
machine::Machine* g_machine = nullptr;

} // namespace

void on_board(const std::function<void()>& body, int vram_mb, bool ems)
{
    machine::MachineConfig config;
    config.vram_mb = vram_mb;
    config.display = machine::FrontendKind::None;
    config.ems_present = ems;
    machine::Machine m(config);
    g_vram_mb = vram_mb;
    g_machine = &m;
    // A failed ASSERT leaves only this lambda, so body() does not run on a half-configured board.
    const std::function<void()> wrapped = [&] {
        // The order of the first display setup.
        ASSERT_GE(detect_board(), 0) << "no board answers";
        ASSERT_EQ(check_chip_id(), 0);
        program_mode(0);
        ASSERT_GT(detect_vendor_code(), 0);
        select_accelerator_output();
        ASSERT_EQ(size_video_memory(), vram_mb);
        body();
    };
    support::run_as_program(m, wrapped, {"KIRIMON"});
    g_machine = nullptr;
}

VideoModel::VideoModel(int vram_mb, int pitch_) : bytes(static_cast<size_t>(vram_mb) << 20), pitch(pitch_)
{
    for (uint32_t a = 0; a < bytes.size(); ++a)
        bytes[a] = sentinel(a);
}

uint32_t VideoModel::address(int x, int y) const
{
    // The mask wraps addresses at the end of memory and needs a power-of-two size. With 1 MB and
    // pitch 640, (384, 409) gives 1048576, which wraps to 0.
    const int64_t a = (int64_t{y} * pitch + x) * 4;
    return static_cast<uint32_t>(a) & static_cast<uint32_t>(bytes.size() - 1);
}

void VideoModel::pixel(int x, int y, const uint8_t rgb[3])
{
    // Bytes go in as blue, green, red; the fourth keeps its old value, so a drawing routine that
    // touches it is caught.
    const uint32_t a = address(x, y);
    bytes[a] = rgb[2];
    bytes[a + 1] = rgb[1];
    bytes[a + 2] = rgb[0];
}

void VideoModel::zero_row(int y)
{
    for (int x = 0; x < pitch; ++x)
        std::memset(&bytes[address(x, y)], 0, 4);
}

uint8_t sentinel(uint32_t address)
{
    uint32_t h = address * 2654435761u;
    // The low byte of the product depends only on the low byte of the address; folding in higher
    // bits keeps the pattern from repeating every 256 bytes.
    h ^= h >> 15;
    return static_cast<uint8_t>(h | 1); // never 0, so a clear shows too
}

void fill_sentinel()
{
    // Banks of 16 KB: 1 MB gives 64.
    const uint32_t banks = static_cast<uint32_t>(g_vram_mb) << 6;
    for (uint32_t b = 0; b < banks; ++b) {
        // The bank must be selected before its bytes are written through the window.
        write_graphics(0x09, static_cast<uint8_t>(b));
        for (uint16_t off = 0; off < 0x4000; ++off)
            window_write8(off, sentinel(b * 0x4000 + off));
    }
}

std::vector<uint8_t> read_video_memory()
{
    const machine::ZeroedMemory& vram = g_machine->board().vram();
    return std::vector<uint8_t>(vram.begin(), vram.end());
}

std::string compare(const VideoModel& model, int max_reports)
{
    const std::vector<uint8_t> got = read_video_memory();
    std::ostringstream out;
    int reported = 0;
    size_t differing = 0;
    for (size_t a = 0; a < got.size() && a < model.bytes.size(); ++a) {
        if (got[a] == model.bytes[a])
            continue;
        ++differing;
        if (reported++ < max_reports) {
            // With pitch 640, byte 2562 is reported as (0,1) byte 2, the red of that pixel.
            const size_t pixel = a / 4;
            out << "(" << pixel % model.pitch << "," << pixel / model.pitch << ") byte " << a % 4 << ": got "
                << int{got[a]} << ", want " << int{model.bytes[a]} << "\n";
        }
    }
    if (differing)
        out << differing << " bytes differ";
    return out.str();
}

uint32_t display_start()
{
    const uint32_t cr1b = read_crtc(0x1B);
    const uint32_t cr1d = read_crtc(0x1D);
    return read_crtc(0x0D) | read_crtc(0x0C) << 8 | (cr1b & 1) << 16 | ((cr1b >> 2) & 3) << 17 |
           ((cr1d >> 7) & 1) << 19;
}

void apply(const Layout& l, LineStore& store, int vram_mb)
{
    FrameHeader& f = g_state.frame;
    f.width = l.width;
    f.height = l.height;
    f.max_h = l.max_h;
    f.max_v = l.max_v;
    f.component_count = 3;
    for (int k = 0; k < 3; ++k) {
        f.components[k].h = k == 0 ? l.max_h : 1;
        f.components[k].v = k == 0 ? l.max_v : 1;
        g_state.scan.components[k].component_index = static_cast<uint16_t>(k);
    }
    g_state.scan.component_count = 3;
    g_state.settings.left_offset = l.left_offset;
    g_state.picture_row_offset = l.row_offset;

    DisplayGeometry& g = g_display.geometry;
    g.screen_width = 640;
    g.screen_height = 400;
    g.virtual_width = l.pitch;
    // Whole lines only: 1048576 / 2560 gives 409 for 1 MB at pitch 640.
    g.vram_lines = static_cast<int16_t>((int32_t{vram_mb} << 20) / (4 * l.pitch));
    g.shown_width = l.shown_width ? l.shown_width : std::min(l.width, l.pitch);
    g.x_origin = l.x_origin;
    g.scale_x = l.scale;
    g.scale_y = l.scale;
    set_pitch(l.pitch);

    const int mcu = 8 * l.max_h;
    // Rounds up to whole MCUs: width 700 with max_h 1 gives 704 pixels, or 2112 bytes a row.
    const int aligned = (l.width + mcu - 1) / mcu * mcu;
    g_state.lines.row_count = static_cast<uint16_t>(8 * l.max_v);
    g_state.lines.row_bytes = static_cast<int16_t>(3 * aligned);
    store.rows.assign(g_state.lines.row_count, std::vector<uint8_t>(3 * aligned));
    // These pointers borrow from `store`, which must outlive the drawing and not be resized.
    for (int i = 0; i < g_state.lines.row_count; ++i)
        g_state.lines.rows[i] = store.rows[i].data();
}

void fill_mcu(std::mt19937& random)
{
    std::uniform_int_distribution<int> usual(-2600, 2600);
    std::uniform_int_distribution<int> any(-32768, 32767);
    std::uniform_int_distribution<int> pick(0, 15);
    // About one sample in 16 is drawn from the full 16-bit range.
    for (auto& plane : g_state.mcu.blocks)
        for (auto& blk : plane)
            for (int16_t& s : blk)
                s = static_cast<int16_t>(pick(random) == 0 ? any(random) : usual(random));
}

} // namespace output_test
