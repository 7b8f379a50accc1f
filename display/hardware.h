// The only way to the board's ports and memory window.
#pragma once
#include <cstdint>

#include "platform/board_io.h"

inline void port_out(uint16_t port, uint8_t value)
{
    io::port_out(port, value);
}
inline uint8_t port_in(uint16_t port)
{
    return io::port_in(port);
}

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

// Host memory behind window offsets offset to offset + bytes - 1, when the
// window shows them as one run of host memory: the run lies in one half, or
// the upper half continues the lower one (the usual case, as GR0A = GR09 + 1;
// not at the wrap of video memory). Null otherwise: the caller then goes
// through window_write8 / window_read8 byte by byte. Valid until the next
// port write.
[[gnu::always_inline]] inline uint8_t* window_span(uint16_t offset, uint16_t bytes)
{
    if (static_cast<uint32_t>(offset) + bytes > 0x8000)
        return nullptr;
    uint8_t* low = io::window_view.half[0];
    uint8_t* high = io::window_view.half[1];
    if (offset >= 0x4000)
        return high ? high + (offset - 0x4000) : nullptr;
    if (offset + bytes <= 0x4000)
        return low ? low + offset : nullptr;
    if (low && high && high == low + 0x4000)
        return low + offset;
    return nullptr;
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

// Registers behind an index port, `count` (index, value) pairs written in
// turn as write_register writes each, in one call.
inline void write_registers(uint16_t index_port, uint16_t data_port, const uint8_t* pairs, uint16_t count)
{
    io::port_out_pairs(index_port, data_port, pairs, count);
}

inline uint8_t read_register(uint16_t index_port, uint16_t data_port, uint8_t index)
{
    port_out(index_port, index);
    return port_in(data_port);
}
