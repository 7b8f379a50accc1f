// 16-bit fixed-point inverse DCT, T.81 A.3.3.
#pragma once
#include <cstdint>

void idct_block(int16_t* block);
void idct_row(int16_t* row);
void idct_column(int16_t* column);
void idct_dc_first_ac(int16_t* block);
