// Raw port I/O and the 32 KB memory window at E000h. Only display/hardware
// uses this header.
#pragma once
#include <cstdint>

namespace io {

uint8_t port_in(uint16_t port);
void port_out(uint16_t port, uint8_t value);
// Registers behind an index port: for each of the `count` pairs (index,
// value) in turn, the index written to index_port and the value to
// data_port, exactly as that many pairs of port_out calls would write them.
void port_out_pairs(uint16_t index_port, uint16_t data_port, const uint8_t* pairs, uint16_t count);

// What the two 16 KB halves of the window at E000h show right now: host
// memory of the bank mapped there, or null when the half reaches no video
// memory (accesses then take the slow path).
struct WindowView {
    uint8_t* half[2];
};
extern WindowView window_view;

uint8_t window_read_slow(uint16_t offset);
void window_write_slow(uint16_t offset, uint8_t value);

} // namespace io
