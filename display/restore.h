// Screen restore, key definitions and the Ctrl-C handler.
#pragma once

void save_key_definitions();
void set_key_definitions();
void restore_key_definitions();
void restore_screen();
[[noreturn]] void on_interrupt(int signal_number);
