// Modes 5 and 6: rows area-averaged to fit the width (and the screen).
#pragma once
#include <cstdint>

void output_rows_fit(int16_t first_row);
void finish_fit();

// Clears the reduced and output rows that the fit keeps between calls.
void reset_fit_rows();
