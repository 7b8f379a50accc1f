// Placeholder platform services until the devices answer them.
#include <cstdio>
#include <cstdlib>

#include "machine/machine.h"
#include "platform/board_io.h"
#include "platform/ems.h"
#include "platform/far_memory.h"

namespace far_memory {
uint8_t* pointer(uint16_t, uint16_t)
{
    static uint8_t scratch[16384];
    return scratch;
}
} // namespace far_memory

namespace ems {
void int67(Registers& r) { r.ah = 0x80; }
} // namespace ems

namespace io {
WindowView window_view;
uint8_t port_in(uint16_t) { return 0xFF; }
void port_out(uint16_t, uint8_t) {}
uint8_t window_read_slow(uint16_t) { return 0xFF; }
void window_write_slow(uint16_t, uint8_t) {}
} // namespace io
