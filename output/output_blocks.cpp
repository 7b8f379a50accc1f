#include "output/output_blocks.h"

void begin_block_row(int16_t first_row)
{
    (void)first_row;
}

void draw_blocks_11(int16_t a, int16_t b)
{
    (void)a; (void)b;
}

void draw_blocks_21(int16_t a, int16_t b)
{
    (void)a; (void)b;
}

void draw_blocks_22(int16_t a, int16_t b)
{
    (void)a; (void)b;
}

void draw_blocks(int16_t a, int16_t b)
{
    (void)a; (void)b;
}
