#include "display/restore.h"

#include "display/detect.h"
#include "display/display_state.h"
#include "display/ems_store.h"
#include "display/hardware.h"

// Gives back only what was taken: the EMS store, the ports of a board that
// was found, port 0x6A once a mode was programmed.
// Running it again repeats the same writes, which changes nothing.
void restore_screen()
{
    // A stop inside the restore itself must not start it over.
    if (g_display.restoring)
        return;
    g_display.restoring = 1;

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
