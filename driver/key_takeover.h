// The run's hold on the machine: the nine PC-98 keys the viewer redefines,
// the Ctrl-C handler, and the stop hook that gives everything back at every
// end of the run (normal, fatal or break).
#pragma once

// Fills the table of the nine keys and their viewer codes; nothing taken.
void reset_key_takeover();

void save_key_definitions();
void set_key_definitions();
void restore_key_definitions();

// The first display setup's step: the definitions in force are kept, the
// break handler is installed and the viewer's codes are set.
void take_over_keys();

// The stop hook: the keys whose definitions were kept, then the screen.
// Gives back only what was taken, and may run more than once.
void give_machine_back();

// The break handler: gives the machine back and ends with `signal_number`.
[[noreturn]] void on_interrupt(int signal_number);
