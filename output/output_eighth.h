/*
 * Puts one converted MCU row on screen at eighth size.
 */
#pragma once
#include <cstdint>

/* `first_row` counts full-size lines: 16 lands on row 2, picture offset aside. */
void output_rows_eighth(int16_t first_row);
