// Marker dispatch and auxiliary segments.
#pragma once
#include <cstdint>

uint16_t read_marker_segment();
void read_dnl();
void read_dri();
void read_app0();
void skip_app_segment();
void read_comment();
