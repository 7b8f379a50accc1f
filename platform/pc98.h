// PC-98 keyboard BIOS (INT 18h) and the MS-DOS key-definition service (INT DCh).
#pragma once
#include <cstdint>

namespace pc98 {

struct KeyboardRegisters {
    uint8_t ah; // function in; key group state out for 04h
    uint8_t al; // key group in for 04h; shift state out for 02h; key code out for 00h
    uint8_t bh; // non-zero out of 01h while key data waits
};

// AH=00h read and drop a key, 01h test the buffer, 02h shift state,
// 04h state of key group AL.
void int18(KeyboardRegisters& registers);

// INT DCh, CL=0Ch: read the definition of key AX into the 6 bytes at DS:DX;
// CL=0Dh: set it from them.
void intdc_key_definition(uint8_t cl, uint16_t ax, uint8_t* dsdx);

} // namespace pc98
