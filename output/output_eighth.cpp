#include "output/output_eighth.h"

void output_rows_eighth(int16_t first_row)
{
    (void)first_row;
}
