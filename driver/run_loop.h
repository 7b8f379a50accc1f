// The file argument and the per-file sequence over one file or every match
// of a wildcard pattern.
#pragma once
#include <cstdint>

// Scans the file argument: directory prefix, wildcard flag, and the current
// path with ".jpg" added when its last component has no dot. False when the
// path would not fit in 127 characters.
bool resolve_file_name(const char* argument);

// Keeps the settings that display setup may change, for the next file.
void keep_command_line_settings();

// What the run loop sets before each file after the first.
void reset_between_files();

// Opens, shows and closes the resolved file or every match of the pattern,
// then ends the run.
[[noreturn]] void run_files();
