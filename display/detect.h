// Board detection, output switching and memory sizing.
#pragma once
#include <cstdint>

void wake_up_board();
int16_t detect_board();
int16_t check_chip_id();
int16_t detect_vendor_code();
int16_t size_video_memory();
void select_accelerator_output();
void select_98_output();

// Registers of the detected board, index then value at its ports.
void write_sequencer(uint8_t index, uint8_t value);
void write_crtc(uint8_t index, uint8_t value);
uint8_t read_crtc(uint8_t index);
void write_graphics(uint8_t index, uint8_t value);
