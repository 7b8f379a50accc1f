// The GD5434's VGA-compatible register files: sequencer, CRT controller,
// graphics controller, attribute controller and DAC, each behind its
// index/data ports, with the chip's extended registers.
#include "machine/board.h"

namespace machine {

namespace {

// Miscellaneous output: CRT controller and input status 1 at 3Dxh.
constexpr uint8_t MISC_COLOUR_IO = 0x01;

// Sequencer.
constexpr uint8_t SR06_UNLOCK = 0x12;
constexpr uint8_t SR06_LOCKED_READ = 0x0F;

// CRT controller.
constexpr uint8_t CR11_PROTECT = 0x80;        // write-protects CR00-CR07
constexpr uint8_t CR07_LINE_COMPARE_8 = 0x10; // writable despite the protection
constexpr uint8_t CR24_EXPECTS_DATA = 0x80;

// Attribute controller index port.
constexpr uint8_t AR_INDEX_MASK = 0x1F;
constexpr uint8_t AR_PALETTE_SOURCE = 0x20;

// Input status 1.
constexpr uint8_t STATUS_DISPLAY_OFF = 0x01;
constexpr uint8_t STATUS_RETRACE = 0x08;

// DAC state (3C7h read).
constexpr uint8_t DAC_STATE_WRITE = 0x00;
constexpr uint8_t DAC_STATE_READ = 0x03;
constexpr int HIDDEN_DAC_READS = 4;

constexpr uint8_t UNKNOWN = 0xFF;

} // namespace

// --- VGA ports 3C0h + reg ---

uint8_t Board::vga_read(uint8_t reg)
{
    const bool colour_io = misc_output_ & MISC_COLOUR_IO;
    switch (reg) {
    case 0x00: // 3C0h: attribute index
        return attribute_index_;
    case 0x01: // 3C1h: attribute data
        return attribute_read(attribute_index_ & AR_INDEX_MASK);
    case 0x02: // 3C2h: input status 0
        return 0x00;
    case 0x03: // 3C3h: video subsystem enable
        return subsystem_enable_;
    case 0x04: // 3C4h: sequencer index
        return sequencer_index_;
    case 0x05: // 3C5h: sequencer data
        return sequencer_read(sequencer_index_);
    case 0x06: // 3C6h .. 3C9h: DAC
    case 0x07:
    case 0x08:
    case 0x09:
        return dac_read(reg);
    case 0x0A: // 3CAh: feature control
        return feature_control_;
    case 0x0C: // 3CCh: miscellaneous output
        return misc_output_;
    case 0x0E: // 3CEh: graphics index
        return graphics_index_;
    case 0x0F: // 3CFh: graphics data
        return graphics_read(graphics_index_);
    case 0x14: // 3D4h: CRT controller index
        return colour_io ? crtc_index_ : UNKNOWN;
    case 0x15: // 3D5h: CRT controller data
        return colour_io ? crtc_read(crtc_index_) : UNKNOWN;
    case 0x1A: { // 3DAh: input status 1; resets the attribute flip-flop
        if (!colour_io)
            return UNKNOWN;
        attribute_expects_data_ = false;
        const uint32_t n = ++status_reads_;
        return static_cast<uint8_t>(((n & 1) ? STATUS_DISPLAY_OFF : 0) | ((n & 0x10) ? STATUS_RETRACE : 0));
    }
    default:
        return UNKNOWN;
    }
}

void Board::vga_write(uint8_t reg, uint8_t value)
{
    const bool colour_io = misc_output_ & MISC_COLOUR_IO;
    switch (reg) {
    case 0x00: // 3C0h: attribute index, then data, alternating
        if (attribute_expects_data_)
            attribute_write(attribute_index_ & AR_INDEX_MASK, value);
        else
            attribute_index_ = value & (AR_INDEX_MASK | AR_PALETTE_SOURCE);
        attribute_expects_data_ = !attribute_expects_data_;
        return;
    case 0x02: // 3C2h: miscellaneous output
        misc_output_ = value;
        return;
    case 0x03: // 3C3h: video subsystem enable
        subsystem_enable_ = value & 0x01;
        return;
    case 0x04: // 3C4h: sequencer index
        sequencer_index_ = value;
        return;
    case 0x05: // 3C5h: sequencer data
        sequencer_write(sequencer_index_, value);
        return;
    case 0x06: // 3C6h .. 3C9h: DAC
    case 0x07:
    case 0x08:
    case 0x09:
        dac_write(reg, value);
        return;
    case 0x0E: // 3CEh: graphics index
        graphics_index_ = value;
        return;
    case 0x0F: // 3CFh: graphics data
        graphics_write(graphics_index_, value);
        return;
    case 0x14: // 3D4h: CRT controller index
        if (colour_io)
            crtc_index_ = value;
        return;
    case 0x15: // 3D5h: CRT controller data
        if (colour_io)
            crtc_write(crtc_index_, value);
        return;
    case 0x1A: // 3DAh: feature control
        if (colour_io)
            feature_control_ = value & 0x0B;
        return;
    default:
        return;
    }
}

// --- Sequencer ---

uint8_t Board::sequencer(uint8_t index) const
{
    return sequencer_read(index);
}

uint8_t Board::sequencer_read(uint8_t index) const
{
    if (index >= sr_.size())
        return UNKNOWN;
    if (index == 0x06) // SR06: extension unlock reads 0x12 once unlocked
        return sr_[0x06] == SR06_UNLOCK ? SR06_UNLOCK : SR06_LOCKED_READ;
    return sr_[index];
}

void Board::sequencer_write(uint8_t index, uint8_t value)
{
    switch (index) {
    case 0x00: // SR00: reset
        sr_[index] = value & 0x03;
        return;
    case 0x01: // SR01: clocking mode
        sr_[index] = value & 0x3D;
        return;
    case 0x03: // SR03: character map select
        sr_[index] = value & 0x3F;
        return;
    case 0x04: // SR04: memory mode
        sr_[index] = value & 0x0F;
        return;
    case 0x02: // SR02: plane mask (8 bits in extended write modes)
    case 0x05:
    case 0x06: // SR06: extension unlock
    case 0x07: // SR07: extended sequencer mode (bits 1-3 pixel depth)
    case 0x08: // SR08: EEPROM control
    case 0x09: // SR09, SR0A: scratch
    case 0x0A:
    case 0x0B: // SR0B-SR0E: VCLK numerators
    case 0x0C:
    case 0x0D:
    case 0x0E:
    case 0x0F: // SR0F: DRAM control (memory configuration, reads back)
    case 0x10: // SR10-SR1D: cursor, scratch, configuration, signature
    case 0x11:
    case 0x12:
    case 0x13:
    case 0x14:
    case 0x15:
    case 0x16:
    case 0x17:
    case 0x18:
    case 0x19:
    case 0x1A:
    case 0x1B: // SR1B-SR1F: VCLK denominators, MCLK
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
        sr_[index] = value;
        return;
    default: // no such register
        return;
    }
}

// --- CRT controller ---

uint8_t Board::crtc(uint8_t index) const
{
    return crtc_read(index);
}

uint8_t Board::crtc_read(uint8_t index) const
{
    switch (index) {
    case 0x24: // CR24: attribute controller toggle read-back
        return attribute_expects_data_ ? CR24_EXPECTS_DATA : 0x00;
    case 0x26: // CR26: attribute controller index read-back
        return attribute_index_ & 0x3F;
    case 0x27: // CR27: chip id
        return cr_[0x27];
    default:
        if (index <= 0x1D) // CR00-CR18 standard, CR19-CR1D extended
            return cr_[index];
        return UNKNOWN;
    }
}

void Board::crtc_write(uint8_t index, uint8_t value)
{
    const bool protect = cr_[0x11] & CR11_PROTECT;
    switch (index) {
    case 0x00: // CR00-CR06: horizontal and vertical timing
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
        if (!protect)
            cr_[index] = value;
        return;
    case 0x07: // CR07: overflow; line compare bit 8 stays writable
        cr_[index] =
            protect
                ? static_cast<uint8_t>((cr_[index] & ~CR07_LINE_COMPARE_8) | (value & CR07_LINE_COMPARE_8))
                : value;
        return;
    case 0x08: // CR08: preset row scan
        cr_[index] = value & 0x7F;
        return;
    case 0x0A: // CR0A: cursor start
        cr_[index] = value & 0x3F;
        return;
    case 0x0B: // CR0B: cursor end
        cr_[index] = value & 0x7F;
        return;
    case 0x14: // CR14: underline location
        cr_[index] = value & 0x7F;
        return;
    case 0x09: // CR09: maximum scan line
    case 0x0C: // CR0C, CR0D: display start
    case 0x0D:
    case 0x0E: // CR0E, CR0F: cursor location
    case 0x0F:
    case 0x10: // CR10: vertical retrace start
    case 0x11: // CR11: vertical retrace end, protection
    case 0x12: // CR12: vertical display end
    case 0x13: // CR13: offset (line pitch)
    case 0x15: // CR15, CR16: vertical blanking
    case 0x16:
    case 0x17: // CR17: mode control
    case 0x18: // CR18: line compare
    case 0x19: // CR19: interlace end
    case 0x1A: // CR1A: miscellaneous control
    case 0x1B: // CR1B: extended display controls (start bits 16-18, offset bit 8)
    case 0x1C: // CR1C: sync adjust
    case 0x1D: // CR1D: overlay control (start bit 19)
        cr_[index] = value;
        return;
    default: // CR24-CR27 are read-only; no other registers
        return;
    }
}

// --- Graphics controller ---

uint8_t Board::graphics(uint8_t index) const
{
    return graphics_read(index);
}

uint8_t Board::graphics_read(uint8_t index) const
{
    if (index <= 0x15 || (index >= 0x20 && index <= 0x2A) || (index >= 0x2C && index <= 0x35))
        return gr_[index];
    return UNKNOWN;
}

void Board::graphics_write(uint8_t index, uint8_t value)
{
    switch (index) {
    case 0x00: // GR00: set/reset
    case 0x01: // GR01: enable set/reset
    case 0x02: // GR02: colour compare
    case 0x06: // GR06: miscellaneous
    case 0x07: // GR07: colour don't care
        gr_[index] = value & 0x0F;
        return;
    case 0x03: // GR03: data rotate
        gr_[index] = value & 0x1F;
        return;
    case 0x04: // GR04: read map select
        gr_[index] = value & 0x03;
        return;
    case 0x05: // GR05: mode (extended write modes in bits 0-2)
        gr_[index] = value & 0x7F;
        return;
    case 0x09: // GR09: bank 0 (window offsets 0x0000-0x3FFF)
    case 0x0A: // GR0A: bank 1 (window offsets 0x4000-0x7FFF)
    case 0x0B: // GR0B: extensions (bit 0 dual banks, bit 5 16 KB granules)
        gr_[index] = value;
        publish_window();
        return;
    case 0x21: // GR21: BLT width bits 8-12
    case 0x25: // GR25: BLT destination pitch bits 8-12
    case 0x27: // GR27: BLT source pitch bits 8-12
        gr_[index] = value & 0x1F;
        return;
    case 0x23: // GR23: BLT height bits 8-9
        gr_[index] = value & 0x03;
        return;
    case 0x2A: // GR2A: BLT destination address bits 16-21
    case 0x2E: // GR2E: BLT source address bits 16-21
        gr_[index] = value & 0x3F;
        return;
    case 0x31: { // GR31: BLT start/status; bit 0 (busy) is read-only
        const uint8_t before = gr_[index];
        gr_[index] = value & 0xFE;
        if ((value & 0x02) && !(before & 0x02))
            blt_start();
        return;
    }
    case 0x08: // GR08: bit mask
    case 0x0C: // GR0C-GR0F: colour key, colour key mask, misc control
    case 0x0D:
    case 0x0E:
    case 0x0F:
    case 0x10: // GR10-GR15: background/foreground extension bytes
    case 0x11:
    case 0x12:
    case 0x13:
    case 0x14:
    case 0x15:
    case 0x20: // GR20: BLT width bits 0-7
    case 0x22: // GR22: BLT height bits 0-7
    case 0x24: // GR24: BLT destination pitch bits 0-7
    case 0x26: // GR26: BLT source pitch bits 0-7
    case 0x28: // GR28, GR29: BLT destination address bits 0-15
    case 0x29:
    case 0x2C: // GR2C, GR2D: BLT source address bits 0-15
    case 0x2D:
    case 0x2F: // GR2F: BLT write mask
    case 0x30: // GR30: BLT mode
    case 0x32: // GR32: BLT raster operation
    case 0x33: // GR33: BLT mode extensions
    case 0x34: // GR34, GR35: BLT transparent colour
    case 0x35:
        gr_[index] = value;
        return;
    default:
        return;
    }
}

// --- Attribute controller ---

uint8_t Board::attribute(uint8_t index) const
{
    return attribute_read(index);
}

uint8_t Board::attribute_read(uint8_t index) const
{
    if (index < ar_.size())
        return ar_[index];
    return UNKNOWN;
}

void Board::attribute_write(uint8_t index, uint8_t value)
{
    if (index <= 0x0F) { // AR00-AR0F: palette
        ar_[index] = value & 0x3F;
        return;
    }
    switch (index) {
    case 0x10: // AR10: mode control
    case 0x11: // AR11: overscan colour
        ar_[index] = value;
        return;
    case 0x12: // AR12: colour plane enable
        ar_[index] = value & 0x3F;
        return;
    case 0x13: // AR13: horizontal pixel panning
    case 0x14: // AR14: colour select
        ar_[index] = value & 0x0F;
        return;
    default:
        return;
    }
}

// --- DAC: mask, read index/state, write index, data; the hidden DAC ---

uint8_t Board::dac_read(uint8_t reg)
{
    if (reg == 0x06) { // 3C6h: pixel mask; after four reads, the hidden DAC
        if (dac_mask_reads_ == HIDDEN_DAC_READS)
            return hidden_dac_;
        ++dac_mask_reads_;
        return dac_mask_;
    }
    dac_mask_reads_ = 0;
    switch (reg) {
    case 0x07: // 3C7h: DAC state
        return dac_reading_ ? DAC_STATE_READ : DAC_STATE_WRITE;
    case 0x08: // 3C8h: write index
        return dac_write_index_;
    default: { // 3C9h: data, red, green, blue in turn
        const uint8_t value = palette_[dac_read_index_ * 3 + dac_component_];
        if (++dac_component_ == 3) {
            dac_component_ = 0;
            ++dac_read_index_;
        }
        return value;
    }
    }
}

void Board::dac_write(uint8_t reg, uint8_t value)
{
    const bool hidden = dac_mask_reads_ == HIDDEN_DAC_READS;
    dac_mask_reads_ = 0;
    switch (reg) {
    case 0x06: // 3C6h: pixel mask, or the hidden DAC after four reads
        if (hidden)
            hidden_dac_ = value;
        else
            dac_mask_ = value;
        return;
    case 0x07: // 3C7h: read index
        dac_read_index_ = value;
        dac_component_ = 0;
        dac_reading_ = true;
        return;
    case 0x08: // 3C8h: write index
        dac_write_index_ = value;
        dac_component_ = 0;
        dac_reading_ = false;
        return;
    default: // 3C9h: data, 6 bits per component
        palette_[dac_write_index_ * 3 + dac_component_] = value & 0x3F;
        if (++dac_component_ == 3) {
            dac_component_ = 0;
            ++dac_write_index_;
        }
        return;
    }
}

} // namespace machine
