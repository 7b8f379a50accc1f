#include "display/ems_store.h"

int16_t ems_setup()
{
    return -1;
}

void ems_store_line(int16_t slot)
{
    (void)slot;
}

void ems_fetch_lines(int16_t slot, int16_t from_line, int16_t to_line)
{
    (void)slot; (void)from_line; (void)to_line;
}

void ems_release()
{
}
