// What both launchers do: the machine's signal handlers, a machine for the
// configuration with the front end it asks for, the program run on it, and
// the host's screen given back. Here the front ends meet the machine, which
// knows them only as a view.
#pragma once
#include <string>
#include <vector>

#include "machine/machine.h"

namespace host {

// Returns the program's exit code.
int launch(const machine::MachineConfig& config, int (*entry)(int, char**),
           const std::vector<std::string>& arguments);

} // namespace host
