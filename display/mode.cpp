/*
 * Supplies the two mode calls that display setup makes, with empty bodies.
 */
#include "display/mode.h"

void program_mode(int16_t monitor_type)
{
    (void)monitor_type;
}

void clear_video_memory()
{
}
