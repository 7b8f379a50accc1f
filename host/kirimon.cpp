// The viewer on the default machine: every argument goes to the program.
#include <string>
#include <vector>

#include "driver/main.h"
#include "machine/frontend.h"
#include "machine/machine.h"

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    machine::MachineConfig config;
    machine::install_signal_handlers();
    machine::Machine pc(config);
    pc.set_frontend(machine::make_frontend(config.display, !config.keys));
    int code = pc.run(kirimon_main, arguments);
    pc.frontend().shutdown();
    return code;
}
