// The viewer on a machine configured by options.
#include <string>
#include <vector>

#include "driver/main.h"
#include "machine/machine.h"

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv, argv + argc);
    machine::Machine pc(machine::MachineConfig{});
    return pc.run(kirimon_main, arguments);
}
