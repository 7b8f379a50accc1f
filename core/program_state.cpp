/*
 * Holds the single definition of the shared state; static storage zero-fills it.
 */
#include "core/program_state.h"

ProgramState g_state;
