#include "parser/frame_header.h"

void read_jpeg()
{
}

void read_frame_header(int16_t extended)
{
    (void)extended;
}

void read_scan_header()
{
}

int16_t find_component(uint16_t id)
{
    (void)id; return -1;
}
