// Frame and scan headers, and the per-file parse.
#pragma once
#include <cstdint>

void read_jpeg();
void read_frame_header(int16_t extended);
void read_scan_header();
int16_t find_component(uint16_t id);
