// The viewing loops after each picture.
#pragma once
#include <cstdint>

int16_t view_picture();
int16_t view_picture_scrolling();
void flush_key_buffer();
