#include "display/window.h"

uint16_t map_window(int16_t x, int16_t y)
{
    (void)x; (void)y; return 0;
}

void set_display_start(int16_t x, int16_t y)
{
    (void)x; (void)y;
}

void set_pitch(int16_t width)
{
    (void)width;
}

void blt_clear(int16_t x, int16_t y, int16_t width, int16_t height)
{
    (void)x; (void)y; (void)width; (void)height;
}
