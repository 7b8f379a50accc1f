// Lines that drawing overwrites, parked in expanded memory.
#pragma once
#include <cstdint>

int16_t ems_setup();
void ems_store_line(int16_t slot);
void ems_fetch_lines(int16_t slot, int16_t from_line, int16_t to_line);
void ems_release();
