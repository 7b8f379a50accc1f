#include "display/hardware.h"

void settle_delay()
{
    // volatile keeps the compiler from dropping the empty loop.
    volatile uint16_t count = 1000;
    while (count != 0) {
        const uint16_t left = count;
        count = static_cast<uint16_t>(left - 1);
    }
}
