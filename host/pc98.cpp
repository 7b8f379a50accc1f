// The viewer on a machine configured by options.
#include <cstdio>
#include <string>
#include <vector>

#include "driver/main.h"
#include "host/launch.h"
#include "machine/machine.h"
#include "machine/options.h"

// Splits the command line into a machine configuration and the program's own arguments, then runs
// kirimon_main on that machine and exits with its code. Help and version requests return before a
// machine is built.
int main(int argc, char** argv)
{
    machine::Invocation invocation;
    try {
        invocation = machine::parse_invocation(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const machine::OptionError& e) {
        // Bad options are reported on standard error with their own exit code, whereas requested
        // help goes to standard output and returns 0.
        std::fprintf(stderr, "pc98: %s\n", e.what());
        std::fprintf(stderr, "pc98: see pc98 --help\n");
        return machine::machine_usage_exit;
    }
    switch (invocation.action) {
    case machine::Invocation::Action::Help:
        std::fputs(machine::options_help().c_str(), stdout);
        return 0;
    case machine::Invocation::Action::Version:
        std::fputs(machine::version_text().c_str(), stdout);
        return 0;
    case machine::Invocation::Action::Run:
        break;
    }
    return host::launch(invocation.config, kirimon_main, invocation.program_arguments);
}
