// Runs program routines on an emulated machine inside one test.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "machine/machine.h"

namespace display_view {

// A quiet machine: no front end, a key script (all returns when empty).
machine::MachineConfig quiet_machine(const std::string& keys = "");

struct MachineRun {
    int exit_code = -1;
    std::string out; // console text as UTF-8
};

// Starts the machine, resets the program as its start does, runs `body`, and returns how the program ended (0
// when `body` returns).
MachineRun run_on_machine(const machine::MachineConfig& config, const std::function<void()>& body);

} // namespace display_view

namespace display_view {

// A colour for picture pixel (x, y) that tells every line apart.
void pattern_pixel(int x, int y, uint8_t rgb[3]);

// Lays out `mode` for a frame of fw x fh (setup_display), then draws rows
// 0 to rows - 1 of the pattern through put_output_row, as the row outputs
// do. Rows beyond the output height stand for extra rows a mode writes.
void set_up_and_draw(int16_t mode, int16_t fw, int16_t fh, int16_t rows);

// The display start as the CRT controller holds it, in pixels.
int32_t display_start();

// The first mismatching line of the screen at virtual (x, y) against the
// pattern's lines y.., columns x - x_origin.., or -1 when the whole screen
// shows them.
int first_wrong_line(int16_t x, int16_t y);

} // namespace display_view
