// Formatted console output in code page 932, and the fatal stop.
#pragma once
#include <cstdint>

// printf-style output of a catalogue text (UTF-8 source) to DOS standard
// output as code page 932. Arguments of %s are code page 932 already.
void print(const char* format, ...);

// A single character (BEL and the like).
void print_char(char c);

// Prints the message, gives the machine back its screen (restore_screen
// restores only what was set up), and ends the process with `code`.
[[noreturn]] void fatal(const char* format, int code, ...);
