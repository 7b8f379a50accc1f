// Running a piece of the program on a machine, as the program would run,
// catching its fatal stop and its console text.
#include "machine/dos.h"
#include "machine/machine.h"
#include "tests/decoder/jpeg_fixture.h"

namespace fixture {

namespace {

const std::function<void()>* program_body;

} // namespace

Outcome run_program(const std::function<void()>& body)
{
    machine::MachineConfig config;
    config.display = machine::FrontendKind::None;
    machine::Machine m(config);
    program_body = &body;
    int code = m.run(
        [](int, char**) {
            (*program_body)();
            return -1;
        },
        {});
    return {code, m.dos().console_text()};
}

} // namespace fixture
