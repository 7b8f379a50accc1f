#include "output/output_fit.h"

void output_rows_fit(int16_t first_row)
{
    (void)first_row;
}

void finish_fit()
{
}
