// Full-size row output and the placing of one output row.
#pragma once
#include <cstdint>

void output_rows_full(int16_t first_row);
// Places `count` pixels (3 bytes each, R G B) as row y of the virtual screen,
// from column x_origin on.
void put_output_row(int16_t y, const uint8_t* source, int16_t count);
// The same sequence for a row of which only some pixels exist: `count`
// pixels from `source` go to column x_origin + skip on; the rest of the row is
// not written (and is zeroed like any other unwritten part of a reused row).
void put_output_span(int16_t y, int16_t skip, const uint8_t* source, int16_t count);

// Pixel columns of a line-buffer row that hold converted data.
int32_t line_pixels();
