// Marker dispatch and auxiliary segments.
#pragma once
#include <cstdint>

// Skips to the next SOI; the end of the file there is a fatal error.
void find_start_of_image();
// The same search where the end of the file is an answer: false there.
bool find_next_start_of_image();
uint16_t read_marker_segment();
void read_dnl();
void read_dri();
void read_app0();
void skip_app_segment();
void read_comment();
