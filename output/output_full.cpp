#include "output/output_full.h"

void output_rows_full(int16_t first_row)
{
    (void)first_row;
}

void put_output_row(int16_t y, const uint8_t* source, int16_t count)
{
    (void)y; (void)source; (void)count;
}
