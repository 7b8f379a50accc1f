/*
 * Drives a banked display controller through its registers: maps video memory into the CPU's
 * window, moves the display start, sets the line pitch and clears rectangles with the blitter.
 * Positions become a pixel index built from g_display.window.pitch, so set_pitch must run before
 * anything that takes a position. Memory addresses are four bytes a pixel, while the display start
 * counts whole pixels.
 */
#include "display/window.h"

#include "display/detect.h"
#include "display/display_state.h"
#include "display/hardware.h"

namespace {

constexpr uint8_t GR_BANK_LOW = 0x09;  // window offsets 0x0000-0x3FFF
constexpr uint8_t GR_BANK_HIGH = 0x0A; // window offsets 0x4000-0x7FFF
constexpr uint8_t GR_BLT_STATUS = 0x31;
constexpr uint8_t CR_START_LOW = 0x0D;
constexpr uint8_t CR_START_HIGH = 0x0C;
constexpr uint8_t CR_OFFSET = 0x13;
constexpr uint8_t CR_EXTENDED_DISPLAY = 0x1B;
constexpr uint8_t CR_OVERLAY_EXTENDED = 0x1D;

// Pixel index of (x, y) on the virtual screen, formed in 32 bits.
uint32_t pixel_index(int16_t x, int16_t y)
{
    return static_cast<uint32_t>(static_cast<int32_t>(y) * g_display.window.pitch + x);
}

} // namespace

void wait_blt_idle()
{
    const BoardPorts& p = g_display.ports;
    port_out(p.graphics_index, GR_BLT_STATUS);
    while (port_in(p.graphics_data) & 0x01) {
    }
}

// The two 16 KB windows get neighbouring banks, so at least 16 KB can be reached from the returned
// offset, which stays below 0x4000. At pitch 1024, (0, 5) is byte 20480: banks 1 and 2, offset
// 4096.
uint16_t map_window(int16_t x, int16_t y)
{
    const uint32_t address = pixel_index(x, y) * 4;
    const uint8_t bank = static_cast<uint8_t>(address >> 14);
    // Both registers in one call: block mode maps the window for every line.
    const BoardPorts& p = g_display.ports;
    const uint8_t banks[4] = {GR_BANK_LOW, bank, GR_BANK_HIGH, static_cast<uint8_t>(bank + 1)};
    write_registers(p.graphics_index, p.graphics_data, banks, 2);
    return static_cast<uint16_t>(address & 0x3FFF);
}

void set_display_start(int16_t x, int16_t y)
{
    const uint32_t start = pixel_index(x, y);
    write_crtc(CR_START_LOW, static_cast<uint8_t>(start));
    write_crtc(CR_START_HIGH, static_cast<uint8_t>(start >> 8));
    const uint8_t high = static_cast<uint8_t>(start >> 16);
    // Bit 16 goes to CR1B bit 0, bits 17-18 to CR1B bits 2-3, bit 19 to CR1D bit 7.
    const uint8_t cr1b = read_crtc(CR_EXTENDED_DISPLAY);
    // Mask 0xF2 clears just the start bits and keeps bit 4, which set_pitch owns. A start of
    // 0x60000 gives high = 6, and 6 * 2 = 0x0C sets bits 2 and 3.
    write_crtc(CR_EXTENDED_DISPLAY,
               static_cast<uint8_t>((cr1b & 0xF2) | ((high * 2) & 0x0C) | (high & 0x01)));
    const uint8_t cr1d = read_crtc(CR_OVERLAY_EXTENDED);
    write_crtc(CR_OVERLAY_EXTENDED, static_cast<uint8_t>((cr1d & 0x7F) | ((high * 16) & 0x80)));
}

void set_pitch(int16_t width)
{
    // Rounds up to a multiple of 4 because the offset register counts in fours: 801 becomes 804.
    const int16_t pitch = static_cast<int16_t>((static_cast<int16_t>(width + 3) / 4) * 4);
    g_display.window.pitch = pitch;
    // The line offset counts units of 4 pixels; its ninth bit is CR1B bit 4.
    write_crtc(CR_OFFSET, static_cast<uint8_t>(pitch / 4));
    const uint8_t cr1b = read_crtc(CR_EXTENDED_DISPLAY);
    // At 1024 the count is 256, whose low byte is 0, so the ninth bit carries it; narrower pitches
    // must clear a bit left from before.
    write_crtc(CR_EXTENDED_DISPLAY, static_cast<uint8_t>(pitch >= 1024 ? (cr1b | 0x10) : (cr1b & ~0x10)));
}

void blt_clear(int16_t x, int16_t y, int16_t width, int16_t height)
{
    // A blit still running must end before its registers are rewritten.
    wait_blt_idle();
    // Sizes are given less one, so width and height must be at least 1; 640 pixels give 2559.
    const uint16_t width_bytes = static_cast<uint16_t>(4 * width - 1);
    const uint16_t lines = static_cast<uint16_t>(height - 1);
    const uint16_t pitch_bytes = static_cast<uint16_t>(4 * g_display.window.pitch);
    const uint32_t address = pixel_index(x, y) * 4;
    write_graphics(0x20, static_cast<uint8_t>(width_bytes));
    write_graphics(0x21, static_cast<uint8_t>(width_bytes >> 8));
    write_graphics(0x22, static_cast<uint8_t>(lines));
    write_graphics(0x23, static_cast<uint8_t>(lines >> 8));
    write_graphics(0x24, static_cast<uint8_t>(pitch_bytes));
    write_graphics(0x25, static_cast<uint8_t>(pitch_bytes >> 8));
    write_graphics(0x28, static_cast<uint8_t>(address));
    write_graphics(0x29, static_cast<uint8_t>(address >> 8));
    write_graphics(0x2A, static_cast<uint8_t>((address >> 16) & 0x3F));
    write_graphics(0x30, 0x10);
    write_graphics(0x32, 0x00); // raster operation: zero
    write_graphics(0x33, 0x00);
    write_graphics(GR_BLT_STATUS, 0x02); // start
    // Waiting again means the rectangle is already cleared when the caller goes on.
    wait_blt_idle();
}
