#include "machine/machine.h"

#include "machine/board.h"
#include "machine/dos.h"
#include "machine/ems_driver.h"
#include "machine/frontend.h"
#include "machine/keyboard.h"
#include "machine/monitor.h"

namespace machine {

namespace {
Machine* current_machine = nullptr;
}

Machine::Machine(const MachineConfig& config)
    : config_(config),
      dos_(std::make_unique<Dos>(*this)),
      keyboard_(std::make_unique<Keyboard>(*this)),
      board_(std::make_unique<Board>(*this)),
      ems_(std::make_unique<EmsDriver>(*this)),
      monitor_(std::make_unique<Monitor>(*this)),
      frontend_(std::make_unique<NoFrontend>())
{
}

Machine::~Machine()
{
    if (current_machine == this)
        current_machine = nullptr;
}

Machine& Machine::current()
{
    return *current_machine;
}

int Machine::run(int (*entry)(int, char**), const std::vector<std::string>& arguments)
{
    current_machine = this;
    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int code = 0;
    try {
        code = entry(static_cast<int>(args.size()), argv.data());
    } catch (const ProcessExit& e) {
        code = e.code;
    }
    return code;
}

} // namespace machine
