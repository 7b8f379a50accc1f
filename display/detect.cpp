#include "display/detect.h"

#include "display/display_state.h"
#include "display/hardware.h"

namespace {

// Slot offsets probed in the schemes A and B; 8 is not one of them.
constexpr int16_t AB_SLOTS[] = {0, 2, 4, 6, 10, 12, 14};
constexpr int16_t C_SLOTS[] = {0, 2, 4, 6, 8, 10, 12, 14};

constexpr uint8_t CR_CHIP_ID = 0x27;
constexpr uint8_t CR_ATTRIBUTE_STATE = 0x24;
constexpr uint8_t GD5434_ID = 0xA8;
constexpr uint8_t GD5428_ID = 0x98;

constexpr uint8_t VENDOR_CODES[] = {0xFA, 0xB2};

// The VGA ports of a board: port 3C0h + k is `vga_base` + `k_stride` x k
// + i for slot offset i, beside the board's control and setup ports.
void fill_ports(int16_t slot, uint16_t vga_base, uint16_t k_stride, uint16_t control, uint16_t setup)
{
    BoardPorts& p = g_display.ports;
    auto vga = [=](uint16_t k) { return static_cast<uint16_t>(vga_base + k_stride * k + slot); };
    p.slot = slot;
    p.control = static_cast<uint16_t>(control + slot);
    p.setup = setup;
    p.attribute = vga(0x00);
    p.attribute_read = vga(0x01);
    p.misc_write = vga(0x02);
    p.video_enable = vga(0x03);
    p.sequencer_index = vga(0x04);
    p.sequencer_data = vga(0x05);
    p.dac_mask = vga(0x06);
    p.misc_read = vga(0x0C);
    p.graphics_index = vga(0x0E);
    p.graphics_data = vga(0x0F);
    p.crtc_index = vga(0x14);
    p.crtc_data = vga(0x15);
    p.input_status = vga(0x1A);
    p.adapter_enable = 0x46E8;
}

// Schemes A and B: VGA port 3C0h + k at 0x40E0 + 0x100 k + i; the setup
// port is the one of 3C2h.
void fill_ports_ab(int16_t slot)
{
    fill_ports(slot, 0x40E0, 0x100, 0x40E1, static_cast<uint16_t>(0x40E0 + 0x100 * 2 + slot));
}

// Scheme C: VGA port 3C0h + k at 0x0F40 + k + i.
void fill_ports_c(int16_t slot)
{
    fill_ports(slot, 0x0F40, 1, 0x0F5C, static_cast<uint16_t>(0x0D02 + slot));
}

// A board answers when the chip-ID register is not all ones in its top six bits.
bool board_answers()
{
    return (read_crtc(CR_CHIP_ID) & 0xFC) != 0xFC;
}

int16_t found(int16_t slot, int16_t board_type)
{
    g_display.ports.board_type = board_type;
    g_display.ports.detected = 1;
    return slot;
}

bool try_scheme_a(int16_t slot)
{
    const uint16_t probe = static_cast<uint16_t>(0x51E1 + slot);
    if (port_in(probe) != 0xC2)
        return false;
    fill_ports_ab(slot);
    port_out(static_cast<uint16_t>(0x42E1 + slot), 0x08);
    if (port_in(probe) == 0xC2) {
        const uint16_t port = static_cast<uint16_t>(0x57E1 + slot);
        port_out(port, static_cast<uint8_t>(port_in(port) & 0x7F));
    }
    wake_up_board();
    return board_answers();
}

bool try_scheme_b(int16_t slot)
{
    const uint16_t probe = static_cast<uint16_t>(0x40E1 + slot);
    port_out(probe, 0x7A);
    if (port_in(probe) != 0x7A)
        return false;
    fill_ports_ab(slot);
    wake_up_board();
    return board_answers();
}

bool try_scheme_c(int16_t slot)
{
    const uint16_t probe = static_cast<uint16_t>(0x0F5C + slot);
    port_out(probe, 0xFA);
    if (port_in(probe) != 0xFA)
        return false;
    fill_ports_c(slot);
    wake_up_board();
    return board_answers();
}

// The two window bytes 0 and 4 take the values and read them back.
int16_t window_bytes_read_back(uint8_t first, uint8_t second)
{
    window_write8(0, first);
    window_write8(4, second);
    return static_cast<int16_t>((window_read8(0) == first) + (window_read8(4) == second));
}

// Bytes 0 and 1 of the window hold the two values.
bool window_holds(uint8_t first, uint8_t second)
{
    return window_read8(0) == first && window_read8(1) == second;
}

void window_store(uint8_t first, uint8_t second)
{
    window_write8(0, first);
    window_write8(1, second);
}

// Bank changes while sizing memory reuse the index left in the graphics
// index port: only the data port is written.
void set_bank_data_only(uint8_t bank)
{
    port_out(g_display.ports.graphics_data, bank);
}

// Writes a pattern through bank 0 and looks for it through `bank`: when a
// second pattern follows it there too, `bank` mirrors bank 0.
bool bank_mirrors_zero(uint8_t bank)
{
    if (!window_holds(0x50, 0x01))
        return false;
    set_bank_data_only(0x00);
    window_store(0x10, 0x50);
    set_bank_data_only(bank);
    return window_holds(0x10, 0x50);
}

int16_t measure_memory()
{
    // Bank 0x40 holding the first pattern while bank 0 does not would leave
    // bank 0 without it for the mirror test at 0x80; an earlier sizing leaves
    // exactly that, and a 2 MB board would then pass for 4 MB. The test
    // cells of both banks start empty.
    static constexpr uint8_t TEST_BANKS[] = {0x80, 0x40};
    for (uint8_t bank : TEST_BANKS) {
        set_bank_data_only(bank);
        window_store(0x00, 0x00);
    }
    // Bank 0x40 lies at 1 MB.
    write_graphics(0x09, 0x00);
    window_store(0x50, 0x01);
    set_bank_data_only(0x40);
    if (bank_mirrors_zero(0x40))
        return 1;
    set_bank_data_only(0x40);
    window_store(0x50, 0x01);
    if (!window_holds(0x50, 0x01))
        return 1;
    // Bank 0x80 lies at 2 MB.
    set_bank_data_only(0x80);
    if (bank_mirrors_zero(0x80))
        return 2;
    set_bank_data_only(0x80);
    window_store(0x50, 0x01);
    return window_holds(0x50, 0x01) ? 4 : 2;
}

} // namespace

void write_sequencer(uint8_t index, uint8_t value)
{
    write_register(g_display.ports.sequencer_index, g_display.ports.sequencer_data, index, value);
}

void write_crtc(uint8_t index, uint8_t value)
{
    write_register(g_display.ports.crtc_index, g_display.ports.crtc_data, index, value);
}

uint8_t read_crtc(uint8_t index)
{
    return read_register(g_display.ports.crtc_index, g_display.ports.crtc_data, index);
}

void write_graphics(uint8_t index, uint8_t value)
{
    write_register(g_display.ports.graphics_index, g_display.ports.graphics_data, index, value);
}

void wake_up_board()
{
    const BoardPorts& p = g_display.ports;
    port_out(p.adapter_enable, 0x18);
    port_out(p.setup, 0x01);
    port_out(p.adapter_enable, 0x08);
    port_out(p.misc_write, 0xEF);
}

int16_t detect_board()
{
    g_display.ports.detected = 0;
    for (int16_t slot : AB_SLOTS)
        if (try_scheme_a(slot))
            return found(slot, 3);
    for (int16_t slot : AB_SLOTS)
        if (try_scheme_b(slot)) {
            const bool gd5428 = (read_crtc(CR_CHIP_ID) & 0xFC) == GD5428_ID;
            return found(slot, gd5428 ? 1 : 0);
        }
    for (int16_t slot : C_SLOTS)
        if (try_scheme_c(slot))
            return found(slot, 2);
    return -1;
}

int16_t check_chip_id()
{
    return (read_crtc(CR_CHIP_ID) & 0xFC) == GD5434_ID ? 0 : 1;
}

int16_t detect_vendor_code()
{
    for (uint8_t code : VENDOR_CODES) {
        port_out(g_display.ports.control, code);
        write_graphics(0x09, 0x00);
        if (window_bytes_read_back(0x51, 0x15) == 0)
            continue;
        if (window_bytes_read_back(0x15, 0x51) == 2) {
            g_display.ports.vendor_code = code;
            return code;
        }
    }
    return -1;
}

void select_accelerator_output()
{
    const BoardPorts& p = g_display.ports;
    port_out(p.control, static_cast<uint8_t>(p.vendor_code + 1));
    if (p.vendor_code != 0xFA)
        return;
    // The attribute port toggles between index and data; when it waits for
    // data, one write of the current value brings it back to the index.
    if (read_crtc(CR_ATTRIBUTE_STATE) & 0x80)
        port_out(p.attribute, port_in(p.attribute_read));
    static constexpr uint8_t ATTRIBUTES[] = {0x10, 0x41, 0x11, 0x00, 0x12, 0x0F, 0x13, 0x00, 0x14, 0x00};
    for (uint8_t byte : ATTRIBUTES)
        port_out(p.attribute, byte);
    port_out(p.attribute, 0x20);
}

void select_98_output()
{
    const BoardPorts& p = g_display.ports;
    const uint16_t port = p.board_type == 2 ? static_cast<uint16_t>(p.control + 1) : p.control;
    port_out(port, static_cast<uint8_t>(p.vendor_code));
}

int16_t size_video_memory()
{
    write_sequencer(0x0F, 0xFD);
    settle_delay();
    write_graphics(0x09, 0x00);
    bool all_read_back = true;
    for (uint16_t i = 0; i < 8; ++i)
        window_write8(i, static_cast<uint8_t>(0x50 + i));
    for (uint16_t i = 0; i < 8; ++i)
        if (window_read8(i) != 0x50 + i)
            all_read_back = false;
    if (!all_read_back) {
        write_sequencer(0x0F, 0xF5);
        settle_delay();
    }

    const int16_t megabytes = measure_memory();
    static constexpr uint8_t FINAL_SR0F[5] = {0, 0x75, 0x7D, 0, 0xFD};
    write_sequencer(0x0F, FINAL_SR0F[megabytes]);
    g_display.ports.memory_mb = megabytes;
    return megabytes;
}
