// Colour conversion of one MCU into the line buffers.
#pragma once
#include <cstdint>

void convert_mcu(int16_t x);
void convert_mcu_11(int16_t x);
void convert_mcu_21(int16_t x);
void convert_mcu_22(int16_t x);
void convert_mcu_gray(int16_t x);
void convert_mcu_gray_full(int16_t x);
void convert_mcu_eighth(int16_t x);
void convert_block_gray(int16_t x);
