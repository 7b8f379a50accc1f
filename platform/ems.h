// LIM EMS 4.0 driver, INT 67h, at register level.
#pragma once
#include <cstdint>

namespace ems {

struct Registers {
    uint8_t ah; // function in, status out (0 = success)
    uint8_t al;
    uint16_t bx;
    uint16_t dx;
};

void int67(Registers& registers);

} // namespace ems
