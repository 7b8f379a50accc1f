// The banked video window, display start, pitch and BitBLT clear.
#pragma once
#include <cstdint>

uint16_t map_window(int16_t x, int16_t y);
void set_display_start(int16_t x, int16_t y);
void set_pitch(int16_t width);
void blt_clear(int16_t x, int16_t y, int16_t width, int16_t height);

// Returns when the BitBLT engine is idle (GR31 bit 0 clear).
void wait_blt_idle();
