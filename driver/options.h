// The command line: the banner and usage, options into ViewerSettings, and
// the file argument.
#pragma once
#include <cstdint>

// A decimal "%d" scan as the C library's sscanf does it: blanks, an optional
// sign, digits, the result kept to 16 bits. Returns -1 when the text holds
// nothing but blanks, 0 when it does not begin with a number, 1 when a number
// was read into `value` (which is left alone otherwise).
int16_t scan_number(const char* text, int16_t& value);

// Applies one option argument (it begins with '-' or '/'); false when the
// argument is refused. -? shows the usage and ends the run itself.
bool apply_option(const char* argument);

// Parses every argument after the program name and returns the file
// argument; ends the run on a refused argument or when no file is given.
const char* parse_command_line(int argc, char** argv);

void print_banner();
void print_usage();
