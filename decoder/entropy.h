// Huffman decoding of the entropy-coded data, T.81 Annex F.
#pragma once
#include <cstdint>

#include "core/program_state.h"

extern const uint16_t BIT_MASK[17];
extern const uint16_t EXTEND_THRESHOLD[17];
extern const int16_t EXTEND_OFFSET[17];
// Zigzag index to natural position (T.81 figure A.6).
extern const uint8_t ZIGZAG_TO_NATURAL[64];

// The next n bits (1 to 16) as an unsigned number; called when fewer than
// n bits are held. Reads whole bytes only as far as the n bits need.
uint16_t get_bits(uint16_t n);
// T.81 F.2.2.3 DECODE. A code that no length up to 16 completes (corrupt
// data or table) yields symbol 0: a zero DC difference, or an EOB.
uint16_t huffman_decode(const HuffmanTable& table);
// Brackets one scan's entropy-coded data: after the end, the byte input
// stands right after the last byte that the decoded bits needed.
void begin_entropy_data();
void finish_entropy_data();
// Finds the RSTn marker at a restart point and restarts the predictors.
void process_restart();

void decode_mcu();
// Steps over one MCU of the scan as decode_mcu would read it (DC predictors
// included) without storing or transforming anything: for an MCU of which
// no pixel is shown.
void skip_mcu();
void decode_mcu_mono();
void decode_mcu_dc_only();
