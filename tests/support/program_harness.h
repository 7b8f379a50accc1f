// The one way tests, benchmarks and the fuzzer run pieces of the program
// in-process: on an emulated machine, from the state the program has when
// it is loaded (reset_program), as the program's entry point would.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace support {

enum class Start {
    fresh,    // reset_program first, as the entry point does
    prepared, // the test reset the program itself and set state up since
};

// Runs `body` as the program on `machine` with `arguments` as its command
// line (the program name first). Returns the exit code of a stop (end_run,
// fatal, break), or `returned` when `body` comes back.
int run_as_program(machine::Machine& machine, const std::function<void()>& body,
                   const std::vector<std::string>& arguments = {}, int returned = 0,
                   Start start = Start::fresh);

} // namespace support
