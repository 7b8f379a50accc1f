// The program's entry point and run loop.
#pragma once
#include <cstdint>

// Never returns normally: ends the process with its exit code.
int kirimon_main(int argc, char** argv);

void init_program_state();
void print_banner();
void print_usage();
