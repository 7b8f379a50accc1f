// What both launchers do: the machine's signal handlers, a machine for the
// configuration with the front end it asks for, the program run on it, and
// the host's screen given back. Here the front ends meet the machine, which
// knows them only as a view.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace host {

// A launcher's look at the machine around the run: `before` once the
// machine is built, `after` with the exit code once the host's screen is
// given back (so that what it prints is seen).
struct RunHooks {
    std::function<void(machine::Machine&)> before;
    std::function<void(machine::Machine&, int code)> after;
};

// Returns the program's exit code. The arguments as Machine::run takes them.
int launch(const machine::MachineConfig& config, int (*entry)(int, char**),
           const std::vector<std::string>& arguments, const RunHooks& hooks = {});
int launch(const machine::MachineConfig& config, int (*entry)(int, char**),
           const std::vector<machine::ProgramArgument>& arguments, const RunHooks& hooks = {});

} // namespace host
