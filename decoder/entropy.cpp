#include "decoder/entropy.h"

uint16_t get_bits(uint16_t n)
{
    (void)n; return 0;
}

uint16_t huffman_decode(const HuffmanTable& table)
{
    (void)table; return 0;
}

void process_restart()
{
}

void decode_mcu()
{
}

void decode_mcu_mono()
{
}

void decode_mcu_dc_only()
{
}
