#include "host/launch.h"

#include "frontends/frontend.h"

namespace host {

int launch(const machine::MachineConfig& config, int (*entry)(int, char**),
           const std::vector<std::string>& arguments, const RunHooks& hooks)
{
    machine::Machine pc(config);
    // After the machine, which starts with no break pending; before the
    // front end, whose own handlers pass these signals on to the machine's.
    machine::install_signal_handlers();
    // The host's keyboard reaches the machine only when no script types keys.
    pc.set_frontend(frontends::make_frontend(config.display, !config.keys, config.terminal_graphics));
    if (hooks.before)
        hooks.before(pc);
    int code = pc.run(entry, arguments);
    pc.frontend().shutdown();
    if (hooks.after)
        hooks.after(pc, code);
    return code;
}

} // namespace host
