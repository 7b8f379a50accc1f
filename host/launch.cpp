#include "host/launch.h"

#include <cstdio>
#include <new>

#include "frontends/frontend.h"

namespace host {

namespace {

int run_machine(const machine::MachineConfig& config, int (*entry)(int, char**),
                const std::vector<machine::ProgramArgument>& arguments, const RunHooks& hooks)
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

} // namespace

int launch(const machine::MachineConfig& config, int (*entry)(int, char**),
           const std::vector<std::string>& arguments, const RunHooks& hooks)
{
    return launch(config, entry, machine::host_text_arguments(arguments), hooks);
}

int launch(const machine::MachineConfig& config, int (*entry)(int, char**),
           const std::vector<machine::ProgramArgument>& arguments, const RunHooks& hooks)
{
    // Memory the host refuses while the machine is made (its video memory,
    // EMS pages, devices) ends the run with a reason rather than an abort;
    // inside the run, Machine::run says the same.
    try {
        return run_machine(config, entry, arguments, hooks);
    } catch (const std::bad_alloc&) {
        std::fputs("pc98: the host refused the memory the machine needs\n", stderr);
        return machine::host_refused_exit;
    }
}

} // namespace host
