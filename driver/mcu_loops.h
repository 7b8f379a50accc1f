// The MCU loops of a scan: on one core, on two (the second decoding ahead),
// and with the restart intervals spread over the cores past the first.
#pragma once
#include "driver/pipeline_choice.h"

// Decodes and outputs the scan MCU by MCU on the first core.
void run_mcu_loop_one_core(const Pipeline& pipeline);
// The same for one-block grey MCUs taken a run at a time (grey_runs).
void run_grey_loop_one_core();
// The loops on two cores, for a plan made (make_plan).
void run_mcu_loop_two_cores();
void run_grey_loop_two_cores();
// Sets the scan up for the cores past the first when its restart intervals
// can go to them; false leaves it to the loops of one and two cores.
bool set_up_interval_scan();
// The loop while other cores decode the restart intervals.
void run_mcu_loop_intervals();
