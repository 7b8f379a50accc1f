// A machine on the test's own process, reached through the platform's port
// and window services, and the register sequences that the viewer writes
// (probes, mode tables, sizing, clears), written out here independently so
// that the board is tested against the sequences and not against the
// program's code.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "machine/board.h"
#include "machine/machine.h"

namespace rig {

machine::MachineConfig config(machine::PortScheme scheme = machine::PortScheme::A, int slot = 0,
                              int vram_mb = 4);

// The board's ports for a scheme and slot offset.
struct Ports {
    uint16_t control, setup, attribute_write, attribute_read, misc_write, subsystem, sequencer_index,
        sequencer_data, dac_mask, dac_read_index, dac_write_index, dac_data, misc_read, graphics_index,
        graphics_data, crtc_index, crtc_data, status;
};
Ports ports(machine::PortScheme scheme, int slot);

struct Detected {
    machine::PortScheme scheme;
    int slot;
    int board_type;
};

class Rig {
  public:
    explicit Rig(const machine::MachineConfig& config);

    machine::Machine& machine() { return *machine_; }
    machine::Board& board() { return machine_->board(); }

    static void out(uint16_t port, uint8_t value);
    static uint8_t in(uint16_t port);
    // The window as the program reaches it: the published view, else the
    // slow path.
    static void poke(uint16_t offset, uint8_t value);
    static uint8_t peek(uint16_t offset);

    // The probe of every scheme and slot in order; fills ports_ on success.
    std::optional<Detected> detect();
    void wake_up();
    void sr(uint8_t index, uint8_t value);
    void cr(uint8_t index, uint8_t value);
    void gr(uint8_t index, uint8_t value);
    uint8_t read_sr(uint8_t index);
    uint8_t read_cr(uint8_t index);
    uint8_t read_gr(uint8_t index);
    // 0 when the chip is a GD5434.
    int check_chip();
    // The vendor code found, or -1.
    int detect_vendor_code();
    void select_accelerator();
    void select_98();
    void program_mode(int monitor_type);
    int size_memory();
    // The BitBLT busy bit reads clear.
    bool wait_blt();
    void clear_memory(int megabytes);
    void blt_clear(int x, int y, int width, int height, int pitch);
    void map_window(uint32_t pixel);
    void set_display_start(uint32_t pixels);
    void set_pitch(int width);

    const Ports& p() const { return ports_; }

  private:
    std::unique_ptr<machine::Machine> machine_;
    Ports ports_{};
    machine::PortScheme scheme_ = machine::PortScheme::None;
    int board_type_ = -1;
    int vendor_ = -1;
};

} // namespace rig
