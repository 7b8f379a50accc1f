// The accelerator board: a Cirrus Logic GD5434 on a PC-98 bus board, with
// its VGA register ports remapped by one of three port schemes at a slot
// offset, a board-control (output switch) latch, and 1, 2 or 4 MB of video
// memory seen through a 32 KB window at E000h.
//
// Board-specific registers, besides the chip's own:
// - board control (A/B 0x40E1+i, C 0x0F5C+i): a read-back latch. While it
//   holds the vendor code or the code + 1 the window reaches video memory;
//   code + 1 also switches the monitor to the accelerator's picture.
// - scheme C output switch (0x0F5D+i): writing the vendor code gives the
//   monitor back to the 98 side, code + 1 selects the accelerator, without
//   touching the window latch.
// - scheme A: 0x51E1+i board identification (reads 0xC2); 0x42E1+i board
//   enable latch (bit 3 connects the chip's VGA ports to the bus);
//   0x57E1+i memory configuration (bit 7, set at power-up, leaves E000h to
//   the 98's own graphics plane; clearing it maps the board's window there).
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "machine/host_memory.h"
#include "machine/video_memory.h"

namespace machine {

struct MachineConfig;

// What the CRT controller, sequencer and hidden DAC make the monitor see.
struct ScanOut {
    bool enabled = false;     // the chip is awake (wake-up sequence done)
    bool true_colour = false; // 32-bit pixels selected
    int width = 0;            // from the display-end registers
    int height = 0;
    uint32_t start = 0; // display start, in 32-bit units
    int pitch = 0;      // line offset in pixels (units of 16 bytes)
};

class Board {
  public:
    // The board's big parts (video memory, the port decode table), which a
    // machine reset hands from one board to the next instead of asking the
    // host for them again.
    struct Blocks;

    explicit Board(const MachineConfig& config);
    // A board as it is at power-up, made from the parts an earlier board
    // gave back with take_blocks().
    Board(const MachineConfig& config, Blocks blocks);
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;
    // What the machine does when the output switch turns from the board
    // back to the PC-98's own display (the monitor sees the picture go).
    void on_switch_away(std::function<void()> callback) { switch_away_ = std::move(callback); }

    // The bus side: every port the program reads or writes (except the
    // PC-98's own 0x6A) and the window at E000h, offsets 0x0000-0x7FFF.
    uint8_t read_port(uint16_t port);
    // The graphics controller's index and data ports carry nearly every
    // write (both banks for every line drawn): the index and the bank
    // registers are set here, in line, the rest in write_other_ports.
    void write_port(uint16_t port, uint8_t value)
    {
        if (port == graphics_index_port_) {
            if (awake_)
                graphics_index_ = value;
            return;
        }
        if (port == graphics_data_port_ && awake_ && (graphics_index_ == 0x09 || graphics_index_ == 0x0A)) {
            // The view already shows an unchanged bank (every change of
            // what it depends on republishes it).
            if (gr_[graphics_index_] != value) {
                gr_[graphics_index_] = value;
                publish_bank(graphics_index_ - 0x09);
            }
            return;
        }
        write_other_ports(port, value);
    }
    // Pairs (index, value) for an index port and its data port, taken as
    // write_port would take each byte, when they set the two bank
    // registers through the graphics controller's ports (every line
    // drawn). Returns false, having done nothing, for any other pairs.
    bool write_port_pairs(uint16_t index_port, uint16_t data_port, const uint8_t* pairs, uint16_t count)
    {
        // Both banks, as the program maps the window: the registers set
        // and the halves that moved published together (nothing reads the
        // window between the writes).
        if (count == 2 && pairs[0] == 0x09 && pairs[2] == 0x0A && index_port == graphics_index_port_ &&
            data_port == graphics_data_port_ && awake_) {
            graphics_index_ = 0x0A;
            const unsigned changed = unsigned{gr_[0x09] != pairs[1]} | unsigned{gr_[0x0A] != pairs[3]} << 1;
            gr_[0x09] = pairs[1];
            gr_[0x0A] = pairs[3];
            publish_banks(changed);
            return true;
        }
        return false;
    }
    uint8_t window_read(uint16_t offset) const;
    void window_write(uint16_t offset, uint8_t value);

    bool present() const { return present_; }
    // The output switch selects the accelerator's picture.
    bool accelerator_selected() const;
    // "640x400x32" and so on, or nullopt without a valid 32-bit mode.
    std::optional<std::string> mode_name() const;
    int pitch_pixels() const;
    uint32_t display_start_pixels() const;
    // The board-control latch while it holds the vendor code or the code + 1
    // (a valid output-switch code selected), else nullopt.
    std::optional<int> vendor_code_selected() const;

    ScanOut scan_out() const;
    // Video memory as the chip sees it; size is a power of two.
    const ZeroedMemory& vram() const { return vram_.memory(); }
    uint32_t vram_size() const { return static_cast<uint32_t>(vram_.size()); }
    uint8_t vram_byte(uint32_t address) const { return vram_.empty() ? 0 : vram_[address]; }
    // Video memory to write from outside the bus (tests that fill it):
    // every chunk counts as written from then on.
    ZeroedMemory& writable_vram();

    // Register files, for the monitor and for tests (no side effects).
    uint8_t sequencer(uint8_t index) const;
    uint8_t crtc(uint8_t index) const;
    uint8_t graphics(uint8_t index) const;
    uint8_t attribute(uint8_t index) const;
    uint8_t hidden_dac() const { return hidden_dac_; }

    // Points io::window_view at this board's memory again (the board does it
    // itself on every bank or latch change).
    void publish_window() const;
    // The same after bank register GR09 + `which` changed: in dual-bank
    // mode only that half of the view moves, in single-bank mode GR0A
    // moves nothing.
    void publish_bank(int which) const;
    // The same for the bank registers set in `changed` (bit 0 GR09, bit 1
    // GR0A), at once.
    void publish_banks(unsigned changed) const
    {
        if (changed == 3)
            publish_window();
        else if (changed != 0)
            publish_bank(changed == 1 ? 0 : 1);
    }

    // For a core that waits for the other: provides the host pages of a
    // few chunks of video memory past the furthest the program has
    // reached, once a picture has taken it some way in, so that the
    // program's first touch of them costs it nothing. Returns whether it
    // provided any. Any core may call it while the board is in use, several
    // at once; `reach` as VideoMemory::provide_ahead.
    bool provide_ahead(VideoMemory::Reach reach = VideoMemory::Reach::near);

    // Gives the big parts back for the next board: video memory all zero
    // again (only the chunks that may have been written are cleared), the
    // decode table empty, the window no longer pointing into the memory.
    // The board is of no further use after it.
    Blocks take_blocks();

    // Video memory is tracked in chunks of this many bytes: a chunk that was
    // never written since it was last cleared whole holds zeros only.
    static constexpr uint32_t DIRTY_CHUNK = VideoMemory::CHUNK;

  private:
    enum class PortFunction : uint8_t {
        None,
        Vga,        // VGA port 3C0h + reg
        VgaOrSetup, // A/B: 3C2h, which is the setup port in setup mode
        Setup,      // C: the setup (POS 102h) port
        AdapterEnable,
        Control,
        OutputSwitch, // C: control + 1
        IdPort,       // A: 0x51E1 + i
        EnableLatch,  // A: 0x42E1 + i
        MemoryConfig, // A: 0x57E1 + i
    };
    struct Decode {
        PortFunction function = PortFunction::None;
        uint8_t reg = 0;
    };

    void declare(uint16_t port, PortFunction function, uint8_t reg = 0);
    // Marks the chunks the window shows as written, since the program
    // writes through io::window_view unseen.
    void mark_window() const;
    // Leaves no half of io::window_view pointing into this board's memory.
    void forget_window() const;
    void write_other_ports(uint16_t port, uint8_t value);
    // The host memory of the half window at video memory `address`, or null
    // where it runs over the end of memory; marks a half as written.
    uint8_t* half_at(uint32_t address) const;
    void mark_half(const uint8_t* half) const;
    // Has the host provide the pages the window shows, writable, before the
    // program first touches them (see VideoMemory::provide).
    void provide_window() const;
    void write_other_port(Decode d, uint8_t value);
    void declare_ports(const MachineConfig& config);
    bool vga_awake() const;
    bool window_enabled() const;
    // After a change of the latches or the banks: window_on_, then the view.
    void update_window();
    void set_output(bool accelerator);
    // Linear video-memory address of a window offset (before the wrap).
    uint32_t window_address(uint16_t offset) const;

    uint8_t vga_read(uint8_t reg);
    void vga_write(uint8_t reg, uint8_t value);
    uint8_t sequencer_read(uint8_t index) const;
    void sequencer_write(uint8_t index, uint8_t value);
    uint8_t crtc_read(uint8_t index) const;
    void crtc_write(uint8_t index, uint8_t value);
    uint8_t graphics_read(uint8_t index) const;
    void graphics_write(uint8_t index, uint8_t value);
    uint8_t attribute_read(uint8_t index) const;
    void attribute_write(uint8_t index, uint8_t value);
    uint8_t dac_read(uint8_t reg);
    void dac_write(uint8_t reg, uint8_t value);
    void blt_start();

    std::function<void()> switch_away_;
    bool present_ = false;
    int slot_ = 0;
    uint8_t vendor_ = 0xFA;
    bool scheme_a_ = false;
    // One entry per port number, in host memory that reads as zero
    // (PortFunction::None) until written: only the pages of the few ports
    // declared are ever provided.
    ZeroedMemory decode_memory_;
    Decode* decode_;
    // The ports that decode_ gives the graphics controller's index and
    // data (3CEh, 3CFh), or NO_PORT.
    static constexpr int32_t NO_PORT = -1;
    int32_t graphics_index_port_ = NO_PORT;
    int32_t graphics_data_port_ = NO_PORT;

    // Board logic.
    bool awake_ = false;     // vga_awake(), kept for the chip's own ports
    bool window_on_ = false; // window_enabled(), kept by update_window()
    uint8_t control_ = 0x00;
    bool output_accelerator_ = false;
    uint8_t enable_latch_ = 0x00;   // scheme A
    uint8_t memory_config_ = 0x80;  // scheme A
    uint8_t adapter_enable_ = 0x00; // 46E8h
    uint8_t setup_ = 0x00;          // POS 102h

    // The chip.
    uint8_t misc_output_ = 0x00;
    uint8_t feature_control_ = 0x00;
    uint8_t subsystem_enable_ = 0x00;
    uint8_t sequencer_index_ = 0;
    std::array<uint8_t, 0x20> sr_{};
    uint8_t crtc_index_ = 0;
    std::array<uint8_t, 0x28> cr_{};
    uint8_t graphics_index_ = 0;
    std::array<uint8_t, 0x40> gr_{};
    uint8_t attribute_index_ = 0; // bits 0-4 index, bit 5 palette address source
    bool attribute_expects_data_ = false;
    std::array<uint8_t, 0x15> ar_{};
    uint32_t status_reads_ = 0;
    // DAC
    uint8_t dac_mask_ = 0xFF;
    uint8_t hidden_dac_ = 0x00;
    int dac_mask_reads_ = 0;
    uint8_t dac_read_index_ = 0;
    uint8_t dac_write_index_ = 0;
    int dac_component_ = 0;
    bool dac_reading_ = false;
    std::array<uint8_t, 256 * 3> palette_{};

    VideoMemory vram_;
    // The halves that publish_window last marked and provided.
    mutable const uint8_t* shown_[2] = {nullptr, nullptr};
    std::vector<uint16_t> declared_; // the ports declare() set in decode_

  public:
    struct Blocks {
        VideoMemory::Blocks vram;
        ZeroedMemory decode; // all PortFunction::None
    };
};

} // namespace machine
