#include "decoder/huffman_tables.h"

void read_huffman_tables()
{
}
