// The board's bus side: port decoding for the three schemes, the
// board-specific latches and the memory window (machine/platform_seam
// forwards the program's raw port and window calls here).
#include "machine/board.h"

#include <algorithm>
#include <cstring>

#include "machine/host_memory.h"
#include "machine/machine.h"
#include "platform/board_io.h"

namespace machine {

namespace {

// VGA port numbers as offsets from 3C0h.
constexpr uint8_t VGA_MISC_WRITE = 0x02;     // 3C2h
constexpr uint8_t VGA_GRAPHICS_INDEX = 0x0E; // 3CEh
constexpr uint8_t VGA_GRAPHICS_DATA = 0x0F;  // 3CFh

// Adapter enable (46E8h).
constexpr uint8_t ADAPTER_SETUP_MODE = 0x10;
constexpr uint8_t ADAPTER_ENABLE = 0x08;
// Setup register (POS 102h).
constexpr uint8_t SETUP_VIDEO_ENABLE = 0x01;

// Scheme A board registers.
constexpr uint8_t SCHEME_A_ID = 0xC2;
constexpr uint8_t ENABLE_VGA_DECODE = 0x08;      // 0x42E1 + i
constexpr uint8_t CONFIG_WINDOW_RELEASED = 0x80; // 0x57E1 + i

// Graphics controller, banking.
constexpr uint8_t GR0B_DUAL_BANKS = 0x01;
constexpr uint8_t GR0B_16K_GRANULE = 0x20;

constexpr uint16_t ADAPTER_ENABLE_PORT = 0x46E8;
constexpr uint16_t HALF_WINDOW = 0x4000;
// A half window is four chunks, whose flags the video memory sets in one go.
static_assert(HALF_WINDOW == 4 * VideoMemory::CHUNK);

// The VGA ports (3C0h + k) this chip answers on.
constexpr uint8_t VGA_PORTS[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                 0x09, 0x0A, 0x0C, 0x0E, 0x0F, 0x14, 0x15, 0x1A};

int vram_megabytes(const MachineConfig& config)
{
    return config.vram_mb == 1 || config.vram_mb == 2 ? config.vram_mb : 4;
}

size_t vram_bytes(const MachineConfig& config)
{
    return config.board != PortScheme::None ? static_cast<size_t>(vram_megabytes(config)) << 20 : 0;
}

// Power-up memory configuration (SR0F) for 1, 2 and 4 MB.
uint8_t memory_configuration(int megabytes)
{
    switch (megabytes) {
    case 1:
        return 0x75;
    case 2:
        return 0x7D;
    default:
        return 0xFD;
    }
}

} // namespace

Board::Board(const MachineConfig& config) : Board(config, Blocks{}) {}

Board::Board(const MachineConfig& config, Blocks blocks)
    : decode_memory_(std::move(blocks.decode)), vram_(vram_bytes(config), std::move(blocks.vram))
{
    present_ = config.board != PortScheme::None;
    slot_ = config.slot;
    vendor_ = config.vendor;
    scheme_a_ = config.board == PortScheme::A;
    // One entry per port number, in host memory that reads as zero
    // (PortFunction::None) until written: only the pages of the few ports
    // declared are ever provided.
    static_assert(static_cast<uint8_t>(PortFunction::None) == 0);
    if (decode_memory_.empty())
        decode_memory_ = ZeroedMemory(0x10000 * sizeof(Decode), false);
    decode_ = reinterpret_cast<Decode*>(decode_memory_.data());
    sr_[0x0F] = memory_configuration(vram_megabytes(config));
    cr_[0x27] = config.chip;
    declare_ports(config);
    awake_ = vga_awake();
    update_window();
}

Board::~Board()
{
    forget_window();
}

void Board::forget_window() const
{
    if (!vram_.empty())
        for (uint8_t*& half : io::window_view.half)
            if (vram_.contains(half))
                half = nullptr;
}

Board::Blocks Board::take_blocks()
{
    forget_window();
    window_on_ = false;
    for (uint16_t port : declared_)
        decode_[port] = Decode{};
    declared_.clear();
    Blocks blocks{vram_.take_blocks(), std::move(decode_memory_)};
    decode_ = nullptr;
    shown_[0] = shown_[1] = nullptr;
    present_ = false;
    return blocks;
}

ZeroedMemory& Board::writable_vram()
{
    return vram_.writable();
}

void Board::mark_window() const
{
    for (const uint8_t* half : io::window_view.half)
        if (half && vram_.contains(half))
            vram_.mark_written(static_cast<uint32_t>(half - vram_.data()), HALF_WINDOW);
}

void Board::provide_window() const
{
    vram_.provide(io::window_view.half, 2, HALF_WINDOW);
}

bool Board::provide_ahead(VideoMemory::Reach reach)
{
    return vram_.provide_ahead(reach);
}

void Board::declare(uint16_t port, PortFunction function, uint8_t reg)
{
    decode_[port] = Decode{function, reg};
    declared_.push_back(port);
    const bool vga = function == PortFunction::Vga;
    if (port == graphics_index_port_ || (vga && reg == VGA_GRAPHICS_INDEX))
        graphics_index_port_ = vga && reg == VGA_GRAPHICS_INDEX ? port : NO_PORT;
    if (port == graphics_data_port_ || (vga && reg == VGA_GRAPHICS_DATA))
        graphics_data_port_ = vga && reg == VGA_GRAPHICS_DATA ? port : NO_PORT;
}

// The board's port map: a scheme and a slot are a set of declared ports.
void Board::declare_ports(const MachineConfig& config)
{
    if (!present_)
        return;
    const uint16_t i = static_cast<uint16_t>(slot_);
    switch (config.board) {
    case PortScheme::A:
    case PortScheme::B:
        for (uint8_t k : VGA_PORTS)
            declare(static_cast<uint16_t>(0x40E0 + 0x100 * k + i),
                    k == VGA_MISC_WRITE ? PortFunction::VgaOrSetup : PortFunction::Vga, k);
        declare(static_cast<uint16_t>(0x40E1 + i), PortFunction::Control);
        if (scheme_a_) {
            declare(static_cast<uint16_t>(0x51E1 + i), PortFunction::IdPort);
            declare(static_cast<uint16_t>(0x42E1 + i), PortFunction::EnableLatch);
            declare(static_cast<uint16_t>(0x57E1 + i), PortFunction::MemoryConfig);
        }
        break;
    case PortScheme::C:
        for (uint8_t k : VGA_PORTS)
            declare(static_cast<uint16_t>(0x0F40 + k + i), PortFunction::Vga, k);
        declare(static_cast<uint16_t>(0x0F5C + i), PortFunction::Control);
        declare(static_cast<uint16_t>(0x0F5D + i), PortFunction::OutputSwitch);
        declare(static_cast<uint16_t>(0x0D02 + i), PortFunction::Setup);
        break;
    case PortScheme::None:
        break;
    }
    declare(ADAPTER_ENABLE_PORT, PortFunction::AdapterEnable);
}

bool Board::vga_awake() const
{
    if (!present_)
        return false;
    if (scheme_a_ && !(enable_latch_ & ENABLE_VGA_DECODE))
        return false;
    return (adapter_enable_ & ADAPTER_ENABLE) && !(adapter_enable_ & ADAPTER_SETUP_MODE) &&
           (setup_ & SETUP_VIDEO_ENABLE);
}

uint8_t Board::read_port(uint16_t port)
{
    const Decode d = decode_[port];
    const bool setup_mode = adapter_enable_ & ADAPTER_SETUP_MODE;
    switch (d.function) {
    case PortFunction::None:
    case PortFunction::AdapterEnable: // write-only
    case PortFunction::OutputSwitch:  // write-only
        return 0xFF;
    case PortFunction::Vga:
        return vga_awake() ? vga_read(d.reg) : 0xFF;
    case PortFunction::VgaOrSetup:
        if (setup_mode)
            return setup_;
        return vga_awake() ? vga_read(d.reg) : 0xFF;
    case PortFunction::Setup:
        return setup_mode ? setup_ : 0xFF;
    case PortFunction::Control:
        return control_;
    case PortFunction::IdPort:
        return SCHEME_A_ID;
    case PortFunction::EnableLatch:
        return enable_latch_;
    case PortFunction::MemoryConfig:
        return memory_config_;
    }
    return 0xFF;
}

void Board::write_other_ports(uint16_t port, uint8_t value)
{
    // The graphics controller's data port (its index and bank registers are
    // set in write_port) is known without the decode table, whose entry is
    // seldom in the cache by then, and with the wake state that only the
    // other ports change.
    if (port == graphics_data_port_) {
        if (awake_)
            vga_write(VGA_GRAPHICS_DATA, value);
        return;
    }
    const Decode d = decode_[port];
    if (d.function == PortFunction::Vga) {
        if (awake_)
            vga_write(d.reg, value);
        return;
    }
    write_other_port(d, value);
    awake_ = vga_awake();
}

void Board::write_other_port(Decode d, uint8_t value)
{
    const bool setup_mode = adapter_enable_ & ADAPTER_SETUP_MODE;
    switch (d.function) {
    case PortFunction::None:
    case PortFunction::IdPort:
        return;
    case PortFunction::AdapterEnable:
        adapter_enable_ = value;
        return;
    case PortFunction::Vga:
        if (vga_awake())
            vga_write(d.reg, value);
        return;
    case PortFunction::VgaOrSetup:
        if (setup_mode)
            setup_ = value;
        else if (vga_awake())
            vga_write(d.reg, value);
        return;
    case PortFunction::Setup:
        if (setup_mode)
            setup_ = value;
        return;
    case PortFunction::Control:
        control_ = value;
        set_output(value == static_cast<uint8_t>(vendor_ + 1));
        update_window();
        return;
    case PortFunction::OutputSwitch:
        if (value == vendor_)
            set_output(false);
        else if (value == static_cast<uint8_t>(vendor_ + 1))
            set_output(true);
        return;
    case PortFunction::EnableLatch:
        enable_latch_ = value;
        return;
    case PortFunction::MemoryConfig:
        memory_config_ = value;
        update_window();
        return;
    }
}

void Board::set_output(bool accelerator)
{
    if (output_accelerator_ && !accelerator && switch_away_)
        switch_away_();
    output_accelerator_ = accelerator;
}

bool Board::accelerator_selected() const
{
    return present_ && output_accelerator_;
}

std::optional<int> Board::vendor_code_selected() const
{
    if (!present_)
        return std::nullopt;
    if (control_ == vendor_ || control_ == static_cast<uint8_t>(vendor_ + 1))
        return control_;
    return std::nullopt;
}

// --- The window at E000h ---

bool Board::window_enabled() const
{
    if (!present_)
        return false;
    if (scheme_a_ && (memory_config_ & CONFIG_WINDOW_RELEASED))
        return false;
    return control_ == vendor_ || control_ == static_cast<uint8_t>(vendor_ + 1);
}

uint32_t Board::window_address(uint16_t offset) const
{
    const uint8_t mode = gr_[0x0B];
    const uint32_t granule = (mode & GR0B_16K_GRANULE) ? 0x4000 : 0x1000;
    offset &= 0x7FFF;
    if ((mode & GR0B_DUAL_BANKS) && offset >= HALF_WINDOW)
        return gr_[0x0A] * granule + (offset - HALF_WINDOW);
    return gr_[0x09] * granule + offset;
}

void Board::update_window()
{
    window_on_ = window_enabled();
    publish_window();
}

// Runs on every bank change, that is twice for every line the program
// draws: the two halves' addresses are window_address(0x0000) and
// window_address(0x4000), worked out together.
void Board::publish_window() const
{
    if (!window_on_) {
        io::window_view.half[0] = io::window_view.half[1] = nullptr;
        return;
    }
    const uint8_t mode = gr_[0x0B];
    const int shift = (mode & GR0B_16K_GRANULE) ? 14 : 12;
    const uint32_t low = static_cast<uint32_t>(gr_[0x09]) << shift;
    const uint32_t high =
        (mode & GR0B_DUAL_BANKS) ? static_cast<uint32_t>(gr_[0x0A]) << shift : low + HALF_WINDOW;
    io::window_view.half[0] = half_at(low);
    io::window_view.half[1] = half_at(high);
    // Most bank changes go back to a half shown just before: its chunks
    // are marked and provided already (a clear marks the window again).
    if (io::window_view.half[0] != shown_[0] || io::window_view.half[1] != shown_[1]) {
        shown_[0] = io::window_view.half[0];
        shown_[1] = io::window_view.half[1];
        for (const uint8_t* half : io::window_view.half)
            mark_half(half);
        provide_window();
    }
}

uint8_t* Board::half_at(uint32_t address) const
{
    // A half that runs over the end of memory wraps: slow path.
    const uint32_t at = address & vram_.mask();
    return at + HALF_WINDOW <= vram_.size() ? vram_.data() + at : nullptr;
}

void Board::mark_half(const uint8_t* half) const
{
    // mark_window for a half that lies within memory and starts on a chunk,
    // as the banks place it: four flags in one store.
    if (half)
        vram_.mark_four(half);
}

void Board::publish_bank(int which) const
{
    const uint8_t mode = gr_[0x0B];
    // A view that another hand changed since is made whole again.
    if (!window_on_ || io::window_view.half[0] != shown_[0] || io::window_view.half[1] != shown_[1]) {
        publish_window();
        return;
    }
    // Outside dual-bank mode GR09 places both halves, and GR0A neither.
    if (!(mode & GR0B_DUAL_BANKS)) {
        if (which == 0)
            publish_window();
        return;
    }
    const int shift = (mode & GR0B_16K_GRANULE) ? 14 : 12;
    uint8_t* const half = half_at(static_cast<uint32_t>(gr_[0x09 + which]) << shift);
    io::window_view.half[which] = half;
    if (half != shown_[which]) {
        shown_[which] = half;
        mark_half(half);
        provide_window();
    }
}

uint8_t Board::window_read(uint16_t offset) const
{
    if (offset >= 0x8000 || !window_enabled())
        return 0xFF;
    return vram_[window_address(offset)];
}

void Board::window_write(uint16_t offset, uint8_t value)
{
    if (offset >= 0x8000 || !window_enabled())
        return;
    const uint32_t address = window_address(offset);
    vram_[address] = value;
    vram_.mark_byte(address);
}

// --- What the monitor sees ---

ScanOut Board::scan_out() const
{
    ScanOut s;
    s.enabled = vga_awake();
    s.width = (cr_[0x01] + 1) * 8;
    s.height = (cr_[0x12] | (cr_[0x07] & 0x02) << 7 | (cr_[0x07] & 0x40) << 3) + 1;
    // SR07 bits 1-3 = 100b: 32 bits per pixel; the hidden DAC in its
    // extended mode (bit 7) with mode 5 in the low nibble.
    s.true_colour = (sr_[0x07] & 0x0E) == 0x08 && (hidden_dac_ & 0x80) && (hidden_dac_ & 0x0F) == 0x05;
    s.start = static_cast<uint32_t>(cr_[0x0D]) | static_cast<uint32_t>(cr_[0x0C]) << 8 |
              static_cast<uint32_t>(cr_[0x1B] & 0x01) << 16 |
              static_cast<uint32_t>((cr_[0x1B] >> 2) & 0x03) << 17 |
              static_cast<uint32_t>((cr_[0x1D] >> 7) & 0x01) << 19;
    s.pitch = (cr_[0x13] | (cr_[0x1B] & 0x10) << 4) * 4;
    return s;
}

std::optional<std::string> Board::mode_name() const
{
    const ScanOut s = scan_out();
    if (!s.enabled || !s.true_colour)
        return std::nullopt;
    return std::to_string(s.width) + "x" + std::to_string(s.height) + "x32";
}

int Board::pitch_pixels() const
{
    return scan_out().pitch;
}

uint32_t Board::display_start_pixels() const
{
    return scan_out().start;
}

} // namespace machine
