// Running a piece of the program on a machine, as the program would run,
// catching its fatal stop and its console text.
#include "machine/dos.h"
#include "machine/machine.h"
#include "tests/decoder/jpeg_fixture.h"
#include "tests/support/program_harness.h"

namespace fixture {

Outcome run_program(const std::function<void()>& body)
{
    machine::MachineConfig config;
    config.display = machine::FrontendKind::None;
    machine::Machine m(config);
    // The tests reset the program (reset_state) and set up the decoder's
    // state before they hand the body over.
    int code = support::run_as_program(m, body, {}, -1, support::Start::prepared);
    return {code, m.dos().console_text()};
}

} // namespace fixture
