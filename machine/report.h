// The machine's final state as one JSON object (--report).
#pragma once
#include <string>

namespace machine {

class Machine;

std::string report_json(Machine& machine, int exit_code);
// Written by write_output_file (machine/output_file): 0, or the errno
// value of the failure, the target then left as it was.
int write_report(Machine& machine, int exit_code, const std::string& path);
// The same from a signal handler: allocates nothing and makes only
// async-signal-safe calls, none that waits for long.
int write_report_in_signal_handler(Machine& machine, int exit_code, const char* path);

} // namespace machine
