// The GD5434's BitBLT engine, video memory to video memory. It runs to the
// end at once when started; the busy bit therefore always reads clear.
#include <algorithm>

#include "machine/board.h"

namespace machine {

namespace {

// GR30: BLT mode.
constexpr uint8_t BLT_BACKWARDS = 0x01;
constexpr uint8_t BLT_DEST_SYSTEM = 0x02;
constexpr uint8_t BLT_SOURCE_SYSTEM = 0x04;
constexpr uint8_t BLT_PATTERN = 0x40;
constexpr uint8_t BLT_EXPAND = 0x80;

// GR31: start/status.
constexpr uint8_t BLT_BUSY = 0x01;
constexpr uint8_t BLT_START = 0x02;

// GR32: raster operations (source S, destination D).
enum Rop : uint8_t {
    ROP_ZERO = 0x00,
    ROP_S_AND_D = 0x05,
    ROP_D = 0x06,
    ROP_NOT_D = 0x0B,
    ROP_S = 0x0D,
    ROP_ONES = 0x0E,
    ROP_S_XOR_D = 0x59,
    ROP_S_OR_D = 0x6D,
    ROP_NOT_S = 0xD0,
};

bool uses_source(uint8_t rop)
{
    return rop != ROP_ZERO && rop != ROP_D && rop != ROP_NOT_D && rop != ROP_ONES;
}

uint8_t apply(uint8_t rop, uint8_t s, uint8_t d)
{
    switch (rop) {
    case ROP_ZERO:
        return 0x00;
    case ROP_S_AND_D:
        return s & d;
    case ROP_NOT_D:
        return static_cast<uint8_t>(~d);
    case ROP_S:
        return s;
    case ROP_ONES:
        return 0xFF;
    case ROP_S_XOR_D:
        return s ^ d;
    case ROP_S_OR_D:
        return s | d;
    case ROP_NOT_S:
        return static_cast<uint8_t>(~s);
    default: // ROP_D, and operations this model leaves out
        return d;
    }
}

} // namespace

void Board::blt_start()
{
    const uint32_t width = (gr_[0x20] | gr_[0x21] << 8) + 1u; // bytes
    const uint32_t height = (gr_[0x22] | gr_[0x23] << 8) + 1u;
    const uint32_t dest_pitch = gr_[0x24] | gr_[0x25] << 8;
    const uint32_t source_pitch = gr_[0x26] | gr_[0x27] << 8;
    const uint32_t dest = gr_[0x28] | gr_[0x29] << 8 | gr_[0x2A] << 16;
    const uint32_t source = gr_[0x2C] | gr_[0x2D] << 8 | gr_[0x2E] << 16;
    const uint8_t mode = gr_[0x30];
    const uint8_t rop = gr_[0x32];

    // The CPU end of a system-memory transfer and the pattern and colour
    // expansion sources are not modelled: such a BLT finishes at once.
    const bool runs = !vram_.empty() && !(mode & BLT_DEST_SYSTEM) &&
                      !(uses_source(rop) && (mode & (BLT_SOURCE_SYSTEM | BLT_PATTERN | BLT_EXPAND)));
    if (runs) {
        // Unsigned arithmetic wraps at 4 GB, a multiple of the memory size,
        // so masking afterwards gives the wrap at the memory size.
        const bool backwards = mode & BLT_BACKWARDS;
        for (uint32_t y = 0; y < height; ++y) {
            uint32_t d = backwards ? dest - y * dest_pitch : dest + y * dest_pitch;
            uint32_t s = backwards ? source - y * source_pitch : source + y * source_pitch;
            if (rop == ROP_ZERO && !backwards) {
                // The common full clear, a run at a time; chunks never
                // written since they were last cleared are zero already.
                uint32_t left = width;
                while (left > 0) {
                    const uint32_t at = d & vram_.mask();
                    const uint32_t run = std::min(left, static_cast<uint32_t>(vram_.size()) - at);
                    vram_.clear_run(at, run);
                    d += run;
                    left -= run;
                }
                continue;
            }
            vram_.mark_written(backwards ? d - (width - 1) : d, width);
            for (uint32_t x = 0; x < width; ++x) {
                uint8_t& target = vram_[d];
                target = apply(rop, vram_[s], target);
                d += backwards ? -1u : 1u;
                s += backwards ? -1u : 1u;
            }
        }
    }
    if (runs)
        mark_window(); // a clear may have marked clean what the window shows
    gr_[0x31] &= static_cast<uint8_t>(~(BLT_BUSY | BLT_START));
}

} // namespace machine
