/*
 * Drives a graphics board purely through I/O ports and a memory window, from probing to blits and
 * scrolling. detect() comes first: it finds the scheme and slot and sets ports_, through which the
 * later register accesses go. detect_vendor_code() then stores the code that select_accelerator()
 * and select_98() write to switch the board over. Mode setting, memory sizing, clears and display
 * placement build on small helpers that write an index port and then its data port, so the index
 * last written stays selected between calls.
 */
#include "rig.h"

#include "platform/board_io.h"

namespace rig {

using machine::PortScheme;

machine::MachineConfig config(PortScheme scheme, int slot, int vram_mb)
{
    machine::MachineConfig c;
    c.board = scheme;
    c.slot = slot;
    c.vram_mb = vram_mb;
    c.display = machine::FrontendKind::None;
    return c;
}

// Schemes A and B share one layout and only C differs. The argument k is the register's offset
// from the VGA base 3C0h. C adds it to the low byte, the others put it in the high byte: the
// sequencer index (k = 4) in slot 2 is 0x0F46 for C and 0x44E2 for A or B.
Ports ports(PortScheme scheme, int slot)
{
    const uint16_t i = static_cast<uint16_t>(slot);
    auto vga = [&](int k) -> uint16_t {
        if (scheme == PortScheme::C)
            return static_cast<uint16_t>(0x0F40 + k + i);
        return static_cast<uint16_t>(0x40E0 + 0x100 * k + i);
    };
    Ports p{};
    p.control = scheme == PortScheme::C ? 0x0F5C + i : 0x40E1 + i;
    p.setup = scheme == PortScheme::C ? 0x0D02 + i : 0x42E0 + i;
    p.attribute_write = vga(0x00);
    p.attribute_read = vga(0x01);
    p.misc_write = vga(0x02);
    p.subsystem = vga(0x03);
    p.sequencer_index = vga(0x04);
    p.sequencer_data = vga(0x05);
    p.dac_mask = vga(0x06);
    p.dac_read_index = vga(0x07);
    p.dac_write_index = vga(0x08);
    p.dac_data = vga(0x09);
    p.misc_read = vga(0x0C);
    p.graphics_index = vga(0x0E);
    p.graphics_data = vga(0x0F);
    p.crtc_index = vga(0x14);
    p.crtc_data = vga(0x15);
    p.status = vga(0x1A);
    return p;
}

// ports_ is all zero until detect() runs, so the register helpers must not be used before it.
Rig::Rig(const machine::MachineConfig& config) : machine_(std::make_unique<machine::Machine>(config)) {}

void Rig::out(uint16_t port, uint8_t value)
{
    io::port_out(port, value);
}

uint8_t Rig::in(uint16_t port)
{
    return io::port_in(port);
}

void Rig::poke(uint16_t offset, uint8_t value)
{
    // Bit 14 picks the 16 KB half and the low 14 bits the byte in it: 0x4001 is byte 1 of half 1.
    // The masked bit would fold 0x8000 back onto half 0, hence the range check; such offsets, and
    // a half with no view, take the slow path.
    uint8_t* half = io::window_view.half[(offset >> 14) & 1];
    if (half && offset < 0x8000)
        half[offset & 0x3FFF] = value;
    else
        io::window_write_slow(offset, value);
}

uint8_t Rig::peek(uint16_t offset)
{
    const uint8_t* half = io::window_view.half[(offset >> 14) & 1];
    if (half && offset < 0x8000)
        return half[offset & 0x3FFF];
    return io::window_read_slow(offset);
}

void Rig::sr(uint8_t index, uint8_t value)
{
    out(ports_.sequencer_index, index);
    out(ports_.sequencer_data, value);
}

void Rig::cr(uint8_t index, uint8_t value)
{
    out(ports_.crtc_index, index);
    out(ports_.crtc_data, value);
}

void Rig::gr(uint8_t index, uint8_t value)
{
    out(ports_.graphics_index, index);
    out(ports_.graphics_data, value);
}

uint8_t Rig::read_sr(uint8_t index)
{
    out(ports_.sequencer_index, index);
    return in(ports_.sequencer_data);
}

uint8_t Rig::read_cr(uint8_t index)
{
    out(ports_.crtc_index, index);
    return in(ports_.crtc_data);
}

uint8_t Rig::read_gr(uint8_t index)
{
    out(ports_.graphics_index, index);
    return in(ports_.graphics_data);
}

// The setup write must fall between the two writes to 0x46E8, which set bit 4 and clear it again.
// The final misc_write has bit 0 set, which on a VGA puts the CRTC at its colour addresses, the
// ones that crtc_index and crtc_data correspond to.
void Rig::wake_up()
{
    out(0x46E8, 0x18);
    out(ports_.setup, 0x01);
    out(0x46E8, 0x08);
    out(ports_.misc_write, 0xEF);
}

// Tries A, then B, then C. For each candidate ports_ is set and the board woken before id_test,
// because the test itself reads CR27 through ports_. scheme_ and board_type_ change only once a
// candidate passes.
std::optional<Detected> Rig::detect()
{
    // Slot 8 is tried for scheme C only.
    static const int ab_slots[] = {0, 2, 4, 6, 10, 12, 14};
    static const int c_slots[] = {0, 2, 4, 6, 8, 10, 12, 14};
    // The low two bits are ignored, so 0xFC to 0xFF fail; a port where nothing answers typically
    // reads 0xFF.
    auto id_test = [&] { return (read_cr(0x27) & 0xFC) != 0xFC; };
    for (int i : ab_slots) {
        const uint16_t s = static_cast<uint16_t>(i);
        if (in(0x51E1 + s) != 0xC2)
            continue;
        ports_ = ports(PortScheme::A, i);
        out(0x42E1 + s, 0x08);
        if (in(0x51E1 + s) == 0xC2)
            out(0x57E1 + s, in(0x57E1 + s) & 0x7F);
        wake_up();
        if (id_test()) {
            scheme_ = PortScheme::A;
            board_type_ = 3;
            return Detected{scheme_, i, board_type_};
        }
    }
    for (int i : ab_slots) {
        const uint16_t s = static_cast<uint16_t>(i);
        // A port that does not give back the value written has no board of this scheme behind it.
        out(0x40E1 + s, 0x7A);
        if (in(0x40E1 + s) != 0x7A)
            continue;
        ports_ = ports(PortScheme::B, i);
        wake_up();
        if (id_test()) {
            scheme_ = PortScheme::B;
            board_type_ = (read_cr(0x27) & 0xFC) == 0x98 ? 1 : 0;
            return Detected{scheme_, i, board_type_};
        }
    }
    for (int i : c_slots) {
        const uint16_t s = static_cast<uint16_t>(i);
        out(0x0F5C + s, 0xFA);
        if (in(0x0F5C + s) != 0xFA)
            continue;
        ports_ = ports(PortScheme::C, i);
        wake_up();
        if (id_test()) {
            scheme_ = PortScheme::C;
            board_type_ = 2;
            return Detected{scheme_, i, board_type_};
        }
    }
    return std::nullopt;
}

int Rig::check_chip()
{
    return (read_cr(0x27) & 0xFC) == 0xA8 ? 0 : 1;
}

// Tries each code by writing two bytes through the window at bank 0, then the same two swapped.
// The second pair must read back in full, so neither a constant nor bytes left from the first pair
// can pass. vendor_ is set only on success, and the select methods depend on it.
int Rig::detect_vendor_code()
{
    for (int code : {0xFA, 0xB2}) {
        out(ports_.control, static_cast<uint8_t>(code));
        gr(0x09, 0x00);
        poke(0, 0x51);
        poke(4, 0x15);
        if (peek(0) != 0x51 && peek(4) != 0x15)
            continue;
        poke(0, 0x15);
        poke(4, 0x51);
        if (peek(0) == 0x15 && peek(4) == 0x51) {
            vendor_ = code;
            return code;
        }
    }
    return -1;
}

void Rig::select_accelerator()
{
    out(ports_.control, static_cast<uint8_t>(vendor_ + 1));
    if (vendor_ != 0xFA)
        return;
    // The attribute port takes index and data by turns. If CR24 bit 7 shows that data is due,
    // writing back the value just read completes the pair without changing the register, and the
    // pairs below start on an index.
    if (read_cr(0x24) & 0x80)
        out(ports_.attribute_write, in(ports_.attribute_read));
    static const uint8_t pairs[] = {0x10, 0x41, 0x11, 0x00, 0x12, 0x0F, 0x13, 0x00, 0x14, 0x00};
    for (uint8_t b : pairs)
        out(ports_.attribute_write, b);
    // Index bit 5 turns the picture back on; the indexes 0x10 to 0x14 above had it clear, which
    // blanks a VGA.
    out(ports_.attribute_write, 0x20);
}

void Rig::select_98()
{
    out(scheme_ == PortScheme::C ? ports_.control + 1 : ports_.control, static_cast<uint8_t>(vendor_));
}

namespace {

// Index and value pairs in the order written. Index 0 comes twice, first 0x02 and then 0x03, which
// puts the sequencer in reset and releases it.
const uint8_t SEQUENCER[] = {
    0x00, 0x02, 0x00, 0x03, 0x01, 0x01, 0x02, 0xFF, 0x03, 0x00, 0x04, 0x0E, 0x05, 0x0F, 0x06, 0x12, 0x07,
    0x09, 0x08, 0x00, 0x09, 0x6C, 0x0A, 0x59, 0x0B, 0x4A, 0x0C, 0x5B, 0x0D, 0x42, 0x0E, 0x54, 0x0F, 0x95,
    0x10, 0x00, 0x11, 0x00, 0x12, 0x00, 0x13, 0x3F, 0x14, 0x00, 0x15, 0x00, 0x16, 0x21, 0x17, 0x39, 0x18,
    0x02, 0x19, 0x01, 0x1A, 0x00, 0x1B, 0x2B, 0x1C, 0x2F, 0x1D, 0x1F, 0x1E, 0x3B, 0x1F, 0x1F};

// One row per monitor group, holding CR00 to CR1B. By the VGA meaning of CR01, CR07 and CR12 the
// rows show 640x400, 640x480 and 800x600: in the first, (0x4F + 1) * 8 = 640 and 0x18F + 1 = 400.
const uint8_t CRTC[3][28] = {
    {0x65, 0x4F, 0x50, 0x8A, 0x58, 0xC0, 0xB6, 0x1F, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x96, 0x0E, 0x8F, 0xA0, 0x00, 0x90, 0xB8, 0xE3, 0xFF, 0x00, 0x50, 0x22},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x9F, 0x0B, 0x3E, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00, 0xEA, 0x8C, 0xDF, 0xA0, 0x00, 0xE7, 0x04, 0xE3, 0xFF, 0x00, 0x00, 0x22},
    {0x7F, 0x63, 0x64, 0x82, 0x6A, 0x1A, 0x72, 0xF0, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x58, 0x8C, 0x57, 0xC8, 0x00, 0x58, 0x72, 0xE3, 0xFF, 0x00, 0x00, 0x22},
};

// Leaves the window at banks 0x7F and 0x80, so GR09 must be set again before offset 0 means the
// start of memory.
const uint8_t GRAPHICS[] = {0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05,
                            0x00, 0x06, 0x05, 0x07, 0x0F, 0x08, 0xFF, 0x09, 0x7F, 0x0A, 0x80,
                            0x0B, 0x25, 0x0C, 0xFF, 0x0D, 0x00, 0x0E, 0x00, 0x0F, 0x00, 0x10,
                            0xFF, 0x11, 0x00, 0x12, 0xFF, 0x13, 0xFF, 0x14, 0x00, 0x15, 0x00};

const uint8_t ATTRIBUTE[] = {0x10, 0x41, 0x11, 0x00, 0x12, 0x0F, 0x13, 0x00, 0x14, 0x00};

} // namespace

// Takes monitor types 0 to 4, the range of the override tables. Type 0 uses the first CRTC row, 1
// and 2 the second, 3 and 4 the third.
void Rig::program_mode(int monitor_type)
{
    out(0x6A, 0x00);
    wake_up();
    out(ports_.subsystem, 0x01);
    out(ports_.status, 0x00);
    // Bit 7 of CR11 write-protects CR00 to CR07. The second and third CRTC rows leave it set
    // (0x8C), so without this a later mode change would lose those registers.
    cr(0x11, 0x00);
    in(ports_.status);
    // On Cirrus chips four reads of the pixel mask in a row make the next write go to the hidden
    // DAC register. Any other access in between would send 0xE5 to the mask instead.
    for (int n = 0; n < 4; ++n)
        in(ports_.dac_mask);
    out(ports_.dac_mask, 0xE5);
    for (size_t n = 0; n < sizeof SEQUENCER; n += 2)
        sr(SEQUENCER[n], SEQUENCER[n + 1]);
    static const uint8_t sr0e[] = {0, 0x66, 0x68, 0x5F, 0x5F};
    static const uint8_t sr1e[] = {0, 0x3B, 0x33, 0x23, 0x23};
    // Must follow the table loop, which writes its own values to these two registers.
    if (monitor_type >= 1) {
        sr(0x0E, sr0e[monitor_type]);
        sr(0x1E, sr1e[monitor_type]);
    }
    const int table = monitor_type == 0 ? 0 : monitor_type <= 2 ? 1 : 2;
    for (uint8_t index = 0; index < 28; ++index)
        cr(index, CRTC[table][index]);
    for (size_t n = 0; n < sizeof GRAPHICS; n += 2)
        gr(GRAPHICS[n], GRAPHICS[n + 1]);
    // Reading the status port resets the attribute port to expect an index, so the pairs stay in
    // step.
    in(ports_.status);
    for (uint8_t b : ATTRIBUTE)
        out(ports_.attribute_write, b);
    out(ports_.attribute_write, 0x20);
    in(ports_.status);
    for (int n = 0; n < 4; ++n)
        in(ports_.dac_mask);
    out(ports_.dac_mask, 0xE5);
    // The hidden register took the write before, so this one reaches the mask itself and lets all
    // pixel bits through.
    out(ports_.dac_mask, 0xFF);
    out(0x46E8, 0x18);
    out(ports_.misc_write, 0x01);
    out(0x46E8, 0x08);
    out(ports_.misc_write, 0xEF);
}

// Returns 1, 2 or 4 megabytes by looking for mirrors. Banks are 16 KB, so bank 0x40 lies at 1 MB
// and 0x80 at 2 MB. If a pattern written at bank 0 shows up there, and a changed pattern does too,
// memory wraps at that point; the second pattern rules out leftover bytes. A bank that cannot hold
// a pattern also ends the search. The bytes tested are overwritten.
int Rig::size_memory()
{
    // Writes the data port alone, so GR09 must still be the selected index; window accesses and
    // sr() leave it so.
    auto bank = [&](uint8_t b) { out(ports_.graphics_data, b); };
    auto holds = [&](uint8_t a, uint8_t b) { return peek(0) == a && peek(1) == b; };
    auto put = [&](uint8_t a, uint8_t b) {
        poke(0, a);
        poke(1, b);
    };
    sr(0x0F, 0xFD);
    gr(0x09, 0x00);
    bool mismatch = false;
    for (uint16_t n = 0; n < 8; ++n)
        poke(n, static_cast<uint8_t>(0x50 + n));
    for (uint16_t n = 0; n < 8; ++n)
        mismatch |= peek(n) != 0x50 + n;
    if (mismatch)
        sr(0x0F, 0xF5);
    int size = 0;
    gr(0x09, 0x00);
    put(0x50, 0x01);
    bank(0x40);
    if (holds(0x50, 0x01)) {
        bank(0x00);
        put(0x10, 0x50);
        bank(0x40);
        if (holds(0x10, 0x50))
            size = 1;
    }
    if (!size) {
        bank(0x40);
        put(0x50, 0x01);
        if (!holds(0x50, 0x01))
            size = 1;
    }
    if (!size) {
        bank(0x80);
        if (holds(0x50, 0x01)) {
            bank(0x00);
            put(0x10, 0x50);
            bank(0x80);
            if (holds(0x10, 0x50))
                size = 2;
        }
    }
    if (!size) {
        bank(0x80);
        put(0x50, 0x01);
        size = holds(0x50, 0x01) ? 4 : 2;
    }
    sr(0x0F, size == 1 ? 0x75 : size == 2 ? 0x7D : 0xFD);
    return size;
}

bool Rig::wait_blt()
{
    // Bounded, so that a board that never finishes fails the test instead of
    // hanging it.
    out(ports_.graphics_index, 0x31);
    // GR31 stays selected, so polling needs only data reads.
    for (int n = 0; n < 1000; ++n)
        if (!(in(ports_.graphics_data) & 0x01))
            return true;
    return false;
}

// Fills rows of 4096 bytes, 256 rows per megabyte, with sizes stored minus one: for 2, GR23:GR22
// is 0x1FF, or 512 rows, which is 2 MB. The write to GR31 starts the blit and must come last. The
// method returns without waiting for the end.
void Rig::clear_memory(int megabytes)
{
    wait_blt();
    gr(0x20, 0xFF);
    gr(0x21, 0x0F);
    gr(0x22, 0xFF);
    gr(0x23, static_cast<uint8_t>(megabytes - 1));
    gr(0x24, 0x00);
    gr(0x25, 0x10);
    gr(0x28, 0x00);
    gr(0x29, 0x00);
    gr(0x2A, 0x00);
    gr(0x30, 0x30);
    gr(0x32, 0x00);
    gr(0x33, 0x00);
    gr(0x31, 0x02);
}

// Coordinates and pitch are in pixels of 4 bytes, and width and height must be at least 1. A width
// of 320 gives 1279 = 0x4FF, so GR20 gets 0xFF and GR21 0x04. Unlike clear_memory() it does not
// wait first, so call wait_blt() before it.
void Rig::blt_clear(int x, int y, int width, int height, int pitch)
{
    const int bytes = 4 * width - 1;
    gr(0x20, static_cast<uint8_t>(bytes & 0xFF));
    gr(0x21, static_cast<uint8_t>(bytes >> 8));
    gr(0x22, static_cast<uint8_t>((height - 1) & 0xFF));
    gr(0x23, static_cast<uint8_t>((height - 1) >> 8));
    gr(0x24, static_cast<uint8_t>((4 * pitch) & 0xFF));
    gr(0x25, static_cast<uint8_t>((4 * pitch) >> 8));
    const uint32_t a = (static_cast<uint32_t>(x) + static_cast<uint32_t>(y) * pitch) * 4;
    gr(0x28, static_cast<uint8_t>(a));
    gr(0x29, static_cast<uint8_t>(a >> 8));
    gr(0x2A, static_cast<uint8_t>((a >> 16) & 0x3F));
    gr(0x30, 0x10);
    gr(0x32, 0x00);
    gr(0x33, 0x00);
    gr(0x31, 0x02);
}

// Maps two consecutive 16 KB banks. Pixel 5000 is byte 0x4E20, so the halves show banks 1 and 2
// and the pixel appears at window offset 0x0E20, not at 0.
void Rig::map_window(uint32_t pixel)
{
    const uint32_t a = pixel * 4;
    const uint8_t bank = static_cast<uint8_t>(a >> 14);
    gr(0x09, bank);
    gr(0x0A, static_cast<uint8_t>(bank + 1));
}

// Spreads a 20-bit start: bits 0 to 15 go to CR0D and CR0C, bit 16 to CR1B bit 0, bits 17 and 18
// to CR1B bits 2 and 3, and bit 19 to CR1D bit 7. The other bits are read and kept, among them the
// pitch bit that set_pitch() puts in CR1B.
void Rig::set_display_start(uint32_t s)
{
    cr(0x0D, static_cast<uint8_t>(s));
    cr(0x0C, static_cast<uint8_t>(s >> 8));
    const uint8_t h = static_cast<uint8_t>(s >> 16);
    const uint8_t b = read_cr(0x1B);
    cr(0x1B, static_cast<uint8_t>((b & 0xF2) | ((h * 2) & 0x0C) | (h & 0x01)));
    const uint8_t d = read_cr(0x1D);
    cr(0x1D, static_cast<uint8_t>((d & 0x7F) | ((h * 16) & 0x80)));
}

// Rounds up to a multiple of 4 and stores pitch / 4 in nine bits, the ninth in CR1B bit 4. 801
// becomes 804 and stores 201; 1024 stores 0x00 with the ninth bit set. The largest pitch that fits
// is 2044.
void Rig::set_pitch(int w)
{
    const int pitch = (w + 3) / 4 * 4;
    cr(0x13, static_cast<uint8_t>((pitch / 4) & 0xFF));
    const uint8_t b = read_cr(0x1B);
    cr(0x1B, static_cast<uint8_t>(pitch >= 1024 ? (b | 0x10) : (b & ~0x10)));
}

} // namespace rig
