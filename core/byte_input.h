// Buffered byte input from the JPEG file.
#pragma once
#include <cstdint>

#include "core/program_state.h"

uint8_t fill_input();
int16_t fill_input_or_end();

// The hottest call of the program: a decrement, a test and a load.
[[gnu::always_inline]] inline uint8_t read_byte()
{
    InputBuffer& in = g_state.input;
    if (--in.bytes_left < 0)
        return fill_input();
    return in.data[in.position++];
}

int16_t read_byte_or_end();
uint16_t read_word();
inline uint16_t word_at(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}
void read_segment(int16_t count);
void skip_bytes(uint16_t count);
// Passes over `count` bytes, with the refills that reading them one by one
// would make.
void skip_input(uint32_t count);
