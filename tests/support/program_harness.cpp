/*
 * Runs a caller's function as the program on an emulated machine. run_as_program leaves the
 * function, its return value and the start mode in file-level globals, where body_entry finds them
 * once machine.run calls it.
 */
#include "tests/support/program_harness.h"

#include "driver/reset.h"

namespace support {

namespace {

const std::function<void()>* g_body = nullptr;
int g_returned = 0;
Start g_start = Start::fresh;

int body_entry(int, char**)
{
    if (g_start == Start::fresh)
        reset_program();
    (*g_body)();
    return g_returned;
}

} // namespace

int run_as_program(machine::Machine& machine, const std::function<void()>& body,
                   const std::vector<std::string>& arguments, int returned, Start start)
{
    // Kept so that a run started from inside another body leaves the outer run's settings as they
    // were.
    const std::function<void()>* outer = g_body;
    const int outer_returned = g_returned;
    const Start outer_start = g_start;
    g_body = &body;
    g_returned = returned;
    g_start = start;
    const int code = machine.run(body_entry, arguments);
    g_body = outer;
    g_returned = outer_returned;
    g_start = outer_start;
    return code;
}

} // namespace support
