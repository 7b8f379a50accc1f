#include "decoder/idct.h"

void idct_block(int16_t* block)
{
    (void)block;
}

void idct_row(int16_t* row)
{
    (void)row;
}

void idct_column(int16_t* column)
{
    (void)column;
}

void idct_dc_first_ac(int16_t* block)
{
    (void)block;
}
