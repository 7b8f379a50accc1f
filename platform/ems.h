// LIM EMS 4.0 driver, INT 67h, at register level, with the function codes
// that go in AH (both the program and the driver use these).
#pragma once
#include <cstdint>

namespace ems {

struct Registers {
    uint8_t ah; // function in, status out (0 = success)
    uint8_t al;
    uint16_t bx;
    uint16_t dx;
};

// Function codes (AH in).
constexpr uint8_t GET_STATUS = 0x40;       // AH: status
constexpr uint8_t GET_PAGE_FRAME = 0x41;   // BX: segment of the page frame
constexpr uint8_t GET_PAGE_COUNTS = 0x42;  // BX: free pages, DX: all pages
constexpr uint8_t ALLOCATE = 0x43;         // BX pages in; DX: the new handle
constexpr uint8_t MAP_PAGE = 0x44;         // AL physical page, BX logical page (FFFFh: unmap), DX handle
constexpr uint8_t DEALLOCATE = 0x45;       // DX handle
constexpr uint8_t GET_VERSION = 0x46;      // AL: the version in BCD
constexpr uint8_t GET_HANDLE_COUNT = 0x4B; // BX: open handles
constexpr uint8_t GET_HANDLE_PAGES = 0x4C; // DX handle in; BX: its pages

void int67(Registers& registers);

} // namespace ems
