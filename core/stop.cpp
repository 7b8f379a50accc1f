#include "core/stop.h"

#include "core/second_core.h"
#include "platform/dos.h"

namespace {

StopHook g_stop_hook;

} // namespace

void install_stop_hook(StopHook hook)
{
    g_stop_hook = hook;
}

void end_run(int code)
{
    // The second core may be decoding ahead: it stops before anything of
    // the machine is given back.
    stop_second_core();
    if (g_stop_hook != nullptr)
        g_stop_hook();
    dos::exit_process(code);
}
