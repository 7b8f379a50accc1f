#include "display/setup.h"

void setup_display()
{
}
