// The screen given back at the end of a run: EMS, the board's output
// switch and port 0x6A.
#pragma once

void restore_screen();
