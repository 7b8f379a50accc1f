#include "display/display_state.h"

DisplayState g_display;

void reset_display_state()
{
    g_display = DisplayState{};
    g_display.programmed_monitor = -1;
}
