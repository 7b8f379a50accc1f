#include "driver/key_takeover.h"

#include "core/program_state.h"
#include "core/stop.h"
#include "display/restore.h"
#include "platform/dos.h"
#include "platform/pc98.h"

namespace {

constexpr uint8_t READ_KEY_DEFINITION = 0x0C;
constexpr uint8_t SET_KEY_DEFINITION = 0x0D;

// The nine PC-98 keys the viewer takes over, as the key-definition service
// numbers them, and the single control code each is given.
struct KeyCode {
    uint16_t key_number;
    uint8_t code;
};

constexpr KeyCode VIEWER_KEYS[9] = {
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

} // namespace

void reset_key_takeover()
{
    KeyDefinitionTable& keys = g_state.keys;
    keys = KeyDefinitionTable{};
    for (int i = 0; i < 9; ++i) {
        keys.entries[i].key_number = VIEWER_KEYS[i].key_number;
        keys.entries[i].new_definition[0] = VIEWER_KEYS[i].code;
    }
}

void save_key_definitions()
{
    for (KeyDefinition& entry : g_state.keys.entries)
        pc98::intdc_key_definition(READ_KEY_DEFINITION, entry.key_number, entry.saved_definition);
    g_state.keys.saved = 1;
}

void set_key_definitions()
{
    for (KeyDefinition& entry : g_state.keys.entries)
        pc98::intdc_key_definition(SET_KEY_DEFINITION, entry.key_number, entry.new_definition);
}

void restore_key_definitions()
{
    for (KeyDefinition& entry : g_state.keys.entries)
        pc98::intdc_key_definition(SET_KEY_DEFINITION, entry.key_number, entry.saved_definition);
}

void take_over_keys()
{
    save_key_definitions();
    dos::set_break_handler(on_interrupt);
    set_key_definitions();
}

void give_machine_back()
{
    // A stop inside the give-back itself must not start it over.
    if (g_state.stopping)
        return;
    g_state.stopping = 1;
    if (g_state.keys.saved)
        restore_key_definitions();
    restore_screen();
    g_state.stopping = 0;
}

void on_interrupt(int signal_number)
{
    end_run(signal_number);
}
