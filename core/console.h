// Formatted console output in code page 932, and the fatal stop.
#pragma once
#include <cstdint>

#include "core/messages.h"

// Forgets the texts converted so far.
void reset_console();

// printf-style output of a catalogue text (UTF-8 source) to DOS standard
// output as code page 932. Arguments of %s are code page 932 already.
void print(const char* format, ...);

// A single character (BEL and the like).
void print_char(char c);

// Prints the message and ends the run with its exit code (end_run gives the
// machine back what the run took).
[[noreturn]] void fatal(msg::Fatal message, ...);
