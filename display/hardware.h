// The only way to the board's ports and memory window.
#pragma once
#include <cstdint>

#include "platform/board_io.h"

inline void port_out(uint16_t port, uint8_t value) { io::port_out(port, value); }
inline uint8_t port_in(uint16_t port) { return io::port_in(port); }

[[gnu::always_inline]] inline void window_write8(uint16_t offset, uint8_t value)
{
    uint8_t* half = io::window_view.half[(offset >> 14) & 1];
    if (half && offset < 0x8000)
        half[offset & 0x3FFF] = value;
    else
        io::window_write_slow(offset, value);
}

[[gnu::always_inline]] inline void window_write16(uint16_t offset, uint16_t value)
{
    window_write8(offset, static_cast<uint8_t>(value));
    window_write8(static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

[[gnu::always_inline]] inline uint8_t window_read8(uint16_t offset)
{
    const uint8_t* half = io::window_view.half[(offset >> 14) & 1];
    if (half && offset < 0x8000)
        return half[offset & 0x3FFF];
    return io::window_read_slow(offset);
}

// An empty countdown that gives the board time after a memory
// configuration change (sequencer register 0x0F).
void settle_delay();

// A register behind an index port: the index, then the value at the data port.
inline void write_register(uint16_t index_port, uint16_t data_port, uint8_t index, uint8_t value)
{
    port_out(index_port, index);
    port_out(data_port, value);
}

inline uint8_t read_register(uint16_t index_port, uint16_t data_port, uint8_t index)
{
    port_out(index_port, index);
    return port_in(data_port);
}
