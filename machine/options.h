// The machine options of the pc98 launcher.
#pragma once
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace machine {

// A machine option that is unknown or malformed; what() is the reason,
// without the "pc98: " prefix.
struct OptionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Invocation {
    enum class Action { Run, Help, Version };
    Action action = Action::Run;
    MachineConfig config;
    std::vector<std::string> program_arguments; // verbatim, after the options
};

// Parses the launcher's arguments (without its own name): leading
// arguments that begin with "--" are machine options, a lone "--" ends
// them, everything after is the program's command line. Throws OptionError.
Invocation parse_invocation(const std::vector<std::string>& arguments);

std::string options_help();
std::string version_text();

} // namespace machine
