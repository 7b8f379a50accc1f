// The viewer on a machine configured by options.
#include <cstdio>
#include <string>
#include <vector>

#include "driver/main.h"
#include "machine/frontend.h"
#include "machine/machine.h"
#include "machine/options.h"

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    machine::Invocation invocation;
    try {
        invocation = machine::parse_invocation(arguments);
    } catch (const machine::OptionError& e) {
        std::fprintf(stderr, "pc98: %s\n", e.what());
        std::fprintf(stderr, "pc98: see pc98 --help\n");
        return machine::machine_usage_exit;
    }
    if (invocation.action == machine::Invocation::Action::Help) {
        std::fputs(machine::options_help().c_str(), stdout);
        return 0;
    }
    if (invocation.action == machine::Invocation::Action::Version) {
        std::fputs(machine::version_text().c_str(), stdout);
        return 0;
    }
    machine::install_signal_handlers();
    machine::Machine pc(invocation.config);
    pc.set_frontend(machine::make_frontend(invocation.config.display, !invocation.config.keys));
    int code = pc.run(kirimon_main, invocation.program_arguments);
    pc.frontend().shutdown();
    return code;
}
