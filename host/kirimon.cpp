// The viewer on the default machine: every argument goes to the program.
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
