#include "parser/markers.h"

uint16_t read_marker_segment()
{
    return 0xD9;
}

void read_dnl()
{
}

void read_dri()
{
}

void read_app0()
{
}

void skip_app_segment()
{
}

void read_comment()
{
}
