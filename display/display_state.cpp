/*
 * Holds the display code's one shared state, in which -1 marks an unset monitor and slot.
 */
#include "display/display_state.h"

namespace {

DisplayState initial_display_state()
{
    DisplayState state{};
    state.programmed_monitor = -1;
    state.ports.slot = -1;
    return state;
}

} // namespace

DisplayState g_display = initial_display_state();

void reset_display_state()
{
    g_display = initial_display_state();
}
