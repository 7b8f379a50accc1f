// The program's entry point and run loop.
#pragma once
#include <cstdint>

// Never returns normally: ends the process with its exit code.
int kirimon_main(int argc, char** argv);

void init_program_state();
void print_banner();
void print_usage();

// Gives the machine back its screen and ends the process with `code`.
[[noreturn]] void end_run(int code);
