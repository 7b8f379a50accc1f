// Full-size row output and the placing of one output row.
#pragma once
#include <cstdint>

void output_rows_full(int16_t first_row);
// Places `count` pixels (3 bytes each, R G B) as row y of the virtual screen.
void put_output_row(int16_t y, const uint8_t* source, int16_t count);
