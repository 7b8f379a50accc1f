#include "decoder/quant_tables.h"

void read_quant_tables()
{
}
