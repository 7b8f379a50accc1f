// The viewer on the default machine: every argument goes to the program.
#include <string>
#include <vector>

#include "driver/main.h"
#include "host/launch.h"
#include "machine/machine.h"

int main(int argc, char** argv)
{
    return host::launch(machine::MachineConfig{}, kirimon_main,
                        std::vector<std::string>(argv + 1, argv + argc));
}
