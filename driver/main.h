// The program's entry point.
#pragma once

// Never returns normally: ends the process with its exit code.
int kirimon_main(int argc, char** argv);
