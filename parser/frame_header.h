// Frame and scan headers (T.81 B.2.2, B.2.3): read, checked and traced.
#pragma once
#include <cstdint>

void read_frame_header(int16_t extended);
void read_scan_header();
int16_t find_component(uint16_t id);
