#include "display/display_state.h"

namespace {

// The nine PC-98 keys the viewer takes over, as the key-definition service
// numbers them, and the single control code each is given.
struct KeyTakeover {
    uint16_t key_number;
    uint8_t code;
};

constexpr KeyTakeover KEY_TAKEOVERS[9] = {
    {0x15, 0x14}, // ROLL UP
    {0x16, 0x15}, // ROLL DOWN
    {0x17, 0x12}, // INS
    {0x18, 0x11}, // DEL
    {0x19, 0x1E}, // up arrow
    {0x1A, 0x1D}, // left arrow
    {0x1B, 0x1C}, // right arrow
    {0x1C, 0x1F}, // down arrow
    {0x1D, 0x0B}, // HOME/CLR
};

DisplayState initial_display_state()
{
    DisplayState state{};
    state.programmed_monitor = -1;
    state.ports.slot = -1;
    for (int i = 0; i < 9; ++i) {
        KeyDefinition& entry = state.keys.entries[i];
        entry.key_number = KEY_TAKEOVERS[i].key_number;
        entry.new_definition[0] = KEY_TAKEOVERS[i].code;
    }
    return state;
}

} // namespace

DisplayState g_display = initial_display_state();

void reset_display_state()
{
    g_display = initial_display_state();
}
