/*
 * Runs the one installed hook, if there is one, before the process exits.
 */
#include "core/stop.h"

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
    if (g_stop_hook != nullptr)
        g_stop_hook();
    dos::exit_process(code);
}
