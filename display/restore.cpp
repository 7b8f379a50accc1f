#include "display/restore.h"

#include "display/detect.h"
#include "display/display_state.h"
#include "display/ems_store.h"
#include "display/hardware.h"
#include "platform/dos.h"
#include "platform/pc98.h"

namespace {

constexpr uint8_t READ_KEY_DEFINITION = 0x0C;
constexpr uint8_t SET_KEY_DEFINITION = 0x0D;

} // namespace

void save_key_definitions()
{
    for (KeyDefinition& entry : g_display.keys.entries)
        pc98::intdc_key_definition(READ_KEY_DEFINITION, entry.key_number, entry.saved_definition);
    g_display.keys.saved = 1;
}

void set_key_definitions()
{
    for (KeyDefinition& entry : g_display.keys.entries)
        pc98::intdc_key_definition(SET_KEY_DEFINITION, entry.key_number, entry.new_definition);
}

void restore_key_definitions()
{
    for (KeyDefinition& entry : g_display.keys.entries)
        pc98::intdc_key_definition(SET_KEY_DEFINITION, entry.key_number, entry.saved_definition);
}

// Gives back only what was taken: keys whose definitions were saved, the
// ports of a board that was found, port 0x6A once a mode was programmed.
// Running it again repeats the same writes, which changes nothing.
void restore_screen()
{
    // A stop inside the restore itself must not start it over.
    if (g_display.restoring)
        return;
    g_display.restoring = 1;

    if (g_display.keys.saved)
        restore_key_definitions();
    ems_release();
    const BoardPorts& p = g_display.ports;
    if (p.detected) {
        // Without a vendor code the accelerator's output was never selected.
        if (p.vendor_code != 0)
            select_98_output();
        port_out(p.misc_write, static_cast<uint8_t>(port_in(p.misc_read) & 0xFD));
    }
    if (g_display.mode_programmed)
        port_out(0x6A, 0x01);

    g_display.restoring = 0;
}

void on_interrupt(int signal_number)
{
    restore_screen();
    dos::exit_process(signal_number);
}
