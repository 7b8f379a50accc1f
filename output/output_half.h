/*
 * Half-size row output, each pixel the mean of a 2 x 2 square.
 */
#pragma once
#include <cstdint>

void output_rows_half(int16_t first_row);
