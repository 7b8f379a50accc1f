// Scan drivers: decode the whole scan and hand it to the output mode.
#pragma once

void run_interleaved_scan();
void run_single_component_scan();
