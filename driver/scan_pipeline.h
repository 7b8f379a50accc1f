// The pipeline of one file: the marker loop over its pictures, each frame's
// first scan decoded MCU by MCU and handed to the output mode's row step.
#pragma once

// Display setup for the picture whose frame header was read: the board and
// the width limit, on the first call the key takeover, then the layout.
void set_up_display();

// Reads the open file from SOI to the end of its last picture (one, or all
// of them with -y), drawing as it decodes.
void read_jpeg();
