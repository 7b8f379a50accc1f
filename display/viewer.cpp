#include "display/viewer.h"

int16_t view_picture()
{
    return 0x0D;
}

int16_t view_picture_scrolling()
{
    return 0x0D;
}

void flush_key_buffer()
{
}
