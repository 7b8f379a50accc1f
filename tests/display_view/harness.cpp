/*
 * Runs program code on an emulated machine with its console output captured, and checks what
 * reaches video memory against a computed pattern. A test passes a body to run_on_machine; inside
 * it, set_up_and_draw fills g_state, lays out the display and draws. The read-back helpers then
 * take ports and geometry from g_display, so they belong after setup in the same body.
 */
#include "tests/display_view/harness.h"

#include <gtest/gtest.h>

#include "display/display_state.h"
#include "tests/support/program_harness.h"

namespace display_view {

machine::MachineConfig quiet_machine(const std::string& keys)
{
    machine::MachineConfig config;
    config.display = machine::FrontendKind::None;
    config.keys = keys;
    return config;
}

MachineRun run_on_machine(const machine::MachineConfig& config, const std::function<void()>& body)
{
    machine::Machine pc(config);
    MachineRun result;
    // Capturing starts once the machine exists, so only output from the run itself lands in the
    // result.
    testing::internal::CaptureStdout();
    result.exit_code = support::run_as_program(pc, body);
    result.out = testing::internal::GetCapturedStdout();
    return result;
}

} // namespace display_view

#include <vector>

#include "core/program_state.h"
#include "display/hardware.h"
#include "display/setup.h"
#include "display/viewer.h"
#include "display/window.h"
#include "driver/scan_pipeline.h"
#include "output/output_full.h"

namespace display_view {

void pattern_pixel(int x, int y, uint8_t rgb[3])
{
    uint32_t h = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u;
    h ^= h >> 13;
    rgb[0] = static_cast<uint8_t>(h);
    rgb[1] = static_cast<uint8_t>(h >> 8);
    rgb[2] = static_cast<uint8_t>(y);
}

void set_up_and_draw(int16_t mode, int16_t fw, int16_t fh, int16_t rows)
{
    g_state.settings.output_mode = mode;
    g_state.frame.width = fw;
    g_state.frame.height = fh;
    g_state.frame.max_h = g_state.frame.max_v = 1;
    set_up_display();
    const DisplayGeometry& g = g_display.geometry;
    // Rows have the output width, known only after setup: 1280 pixels in mode 2 give rows of 640.
    std::vector<uint8_t> row(3 * static_cast<size_t>(g.shown_width));
    for (int16_t y = 0; y < rows; ++y) {
        for (int x = 0; x < g.shown_width; ++x)
            pattern_pixel(x, y, &row[3 * static_cast<size_t>(x)]);
        put_output_row(y, row.data(), g.shown_width);
    }
}

namespace {
uint8_t crtc(uint8_t index)
{
    port_out(g_display.ports.crtc_index, index);
    return port_in(g_display.ports.crtc_data);
}
} // namespace

// Gathers 20 bits from four registers, so starts wrap at 1048576 pixels. 768000 is 0xBB800: 0x0D
// holds 0x00, 0x0C holds 0xB8, and the upper 0xB is spread over 0x1B and 0x1D.
int32_t display_start()
{
    uint8_t cr1b = crtc(0x1B);
    return crtc(0x0D) | crtc(0x0C) << 8 | (cr1b & 0x01) << 16 | ((cr1b >> 2) & 0x03) << 17 |
           ((crtc(0x1D) >> 7) & 0x01) << 19;
}

int first_wrong_line(int16_t x, int16_t y)
{
    const DisplayGeometry& g = g_display.geometry;
    for (int j = 0; j < g.screen_height && y + j < picture_height(); ++j) {
        int line = y + j;
        uint16_t off = map_window(x, static_cast<int16_t>(line));
        for (int i = 0; i < g.screen_width; ++i) {
            int column = x + i - g.x_origin;
            // Borders beside a narrow picture hold no pattern and are skipped.
            if (column < 0 || column >= g.shown_width)
                continue;
            uint8_t rgb[3];
            pattern_pixel(column, line, rgb);
            uint16_t at = static_cast<uint16_t>(off + 4 * i);
            // Video memory holds blue first, the reverse of the row; the fourth byte is not
            // compared.
            if (window_read8(at) != rgb[2] || window_read8(static_cast<uint16_t>(at + 1)) != rgb[1] ||
                window_read8(static_cast<uint16_t>(at + 2)) != rgb[0])
                return line;
        }
    }
    return -1;
}

} // namespace display_view
