#pragma once
#include <cstdint>

void output_rows_fit(int16_t first_row);
void finish_fit();
