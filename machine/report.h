// The machine's final state as one JSON object (--report).
#pragma once
#include <string>

namespace machine {

class Machine;

std::string report_json(Machine& machine, int exit_code);
// False when the file cannot be written.
bool write_report(Machine& machine, int exit_code, const std::string& path);
// The same from a signal handler: allocates nothing and calls only open,
// write and close.
bool write_report_in_signal_handler(Machine& machine, int exit_code, const char* path);

} // namespace machine
