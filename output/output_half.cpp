#include "output/output_half.h"

void output_rows_half(int16_t first_row)
{
    (void)first_row;
}
