#include "display/hardware.h"

void settle_delay()
{
}
