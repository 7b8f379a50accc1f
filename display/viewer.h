// The viewing loops after each picture.
#pragma once
#include <cstdint>

int16_t view_picture();
int16_t view_picture_scrolling();
void flush_key_buffer();

// T: the height of the picture as the viewing loops take it, in lines of
// the virtual screen.
int16_t picture_height();
