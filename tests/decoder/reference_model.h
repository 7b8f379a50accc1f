// A plain transcription of the entropy decoder and the inverse DCT, one
// byte and one bit at a time, with nothing optimised: the golden model that
// the program's fast paths must match bit for bit and byte for byte.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/program_state.h"

namespace model {

// A fatal stop of the model: exit code and message (UTF-8).
struct Stop {
    int code;
    std::string message;
};

struct Decoder {
    std::vector<uint8_t> bytes;
    size_t position = 0;
    uint16_t bit_buffer = 0;
    uint16_t bit_count = 0;
    uint16_t restart_interval = 0;
    uint16_t restart_countdown = 0;
    int16_t detail_level = 0;
    int16_t predictors[4] = {};
    int16_t blocks[4][16][64] = {};
    std::string console;

    // One MCU into `blocks`, with the tables and frame of g_state (read
    // only). Throws Stop.
    void decode_mcu();
    void decode_mcu_mono();
    void decode_mcu_dc_only();

  private:
    uint8_t read_byte();
    uint8_t read_data_byte();
    uint16_t get_bits(uint16_t n);
    uint16_t receive(uint16_t n);
    uint16_t huffman_decode(const HuffmanTable& table);
    void restart_check();
    void process_restart();
    void decode_block(int16_t* block, int component, const HuffmanTable& dc, const HuffmanTable& ac,
                      const QuantTable& quant);
    void skip_ac(const HuffmanTable& ac);
};

void idct_block(int16_t* block);
void idct_row(int16_t* x, int stride);

} // namespace model
