// Huffman decoding of the entropy-coded data, T.81 Annex F.
#pragma once
#include <cstdint>

#include "driver/program_state.h"

extern const uint16_t BIT_MASK[17];
extern const uint16_t EXTEND_THRESHOLD[17];
extern const int16_t EXTEND_OFFSET[17];
// Zigzag index to natural position; padded so a corrupt run stays inside.
extern const uint8_t ZIGZAG_TO_NATURAL[64 + 16];

uint16_t get_bits(uint16_t n);
uint16_t huffman_decode(const HuffmanTable& table);
void process_restart();

void decode_mcu();
void decode_mcu_mono();
void decode_mcu_dc_only();
