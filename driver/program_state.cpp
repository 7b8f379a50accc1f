/*
 * Defines the single global state block that the program's parts share.
 */
#include "driver/program_state.h"

ProgramState g_state;
