/*
 * Input calls that read nothing: they return 0 or -1 and ignore their counts.
 */
#include "parser/byte_input.h"

uint8_t fill_input()
{
    return 0;
}

int16_t fill_input_or_end()
{
    return -1;
}

int16_t read_byte_or_end()
{
    return -1;
}

uint16_t read_word()
{
    return 0;
}

void read_segment(int16_t count)
{
    (void)count;
}

void skip_bytes(uint16_t count)
{
    (void)count;
}
