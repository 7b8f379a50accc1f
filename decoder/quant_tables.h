// DQT segments into quantisation tables.
#pragma once
#include <cstdint>

// Natural (row x 8 + column) position to T.81 zigzag index.
extern const uint8_t NATURAL_TO_ZIGZAG[64];

void read_quant_tables();
