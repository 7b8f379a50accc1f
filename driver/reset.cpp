#include "driver/reset.h"

#include <cstring>

#include "core/console.h"
#include "core/program_state.h"
#include "core/second_core.h"
#include "core/stop.h"
#include "decoder/kernels.h"
#include "display/display_state.h"
#include "display/ems_store.h"
#include "driver/key_takeover.h"
#include "output/output_fit.h"

namespace {

// The state block is zero as the program is loaded; zeroing it again at the
// first reset would only make the host provide its pages.
bool g_state_used = false;

// The stop hook. The cores past the first may be decoding ahead: they stop
// before anything of the machine is given back.
void end_of_run()
{
    stop_second_core();
    give_machine_back();
}

} // namespace

void reset_program()
{
    // The red zones of the sanitizer builds are not the program's to clear.
    poison_state_red_zones(false);
    if (g_state_used)
        std::memset(static_cast<void*>(&g_state), 0, sizeof(g_state));
    g_state_used = true;
    ViewerSettings& settings = g_state.settings;
    settings.output_mode = 3;
    settings.key_wait = 1;
    settings.detail_level = 1;
    settings.clear_mode = 1;
    reset_key_takeover();
    reset_display_state();
    reset_console();
    reset_fit_rows();
    reset_ems_lines();
    choose_kernels();
    install_stop_hook(end_of_run);
    poison_state_red_zones(true);
}
