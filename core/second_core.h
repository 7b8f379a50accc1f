// The program on two cores (platform/worker.h): while the entropy decoder
// runs ahead on the second core, the first core still makes every DOS
// call. The byte input there asks the first core for each refill, and what
// would print or stop the program (a restart marker's trace, a marker in the
// data, the end of the file) is held at the MCU where it arose, for the
// first core to act on when it reaches that MCU, so that the console and the
// exit see exactly what one core would have shown.
//
// Once the second core has needed a refill, the first core reads the next
// block ahead, while the second decodes the one before, so that a refill
// seldom waits. A block read ahead that the scan did not need is taken by
// the byte input's next refill instead of a read, so that the bytes read
// after the scan are those one core would read.
#pragma once
#include <cstdint>

#include "core/messages.h"

// The signals of the two cores' mailbox.
enum : uint16_t {
    SIGNAL_READS_ASKED,  // second core: blocks asked so far
    SIGNAL_READS_DONE,   // first core: blocks read so far
    SIGNAL_STOPPED,      // second core: 1 once it met a stop (SecondCore)
    SIGNAL_MCUS_DECODED, // second core: MCUs handed over so far
    SIGNAL_MCUS_TAKEN,   // first core: MCUs it is done with so far
};

// --- on the second core

// Hands the MCUs decoded so far (SecondCore::mcus_decoded) over.
void hand_over_mcus();
// One refill of the input buffer, read by the first core: the count that
// its DOS read reported. The MCUs decoded so far are handed over first, for
// the first core to work on while the second waits.
int16_t read_block_on_first_core();
// Holds a stop (message with its exit code, one argument) for the MCU being
// decoded, after handing over the MCUs before it, and ends the second
// core's job.
[[noreturn]] void hold_stop(const msg::Fatal& message, int16_t argument);
// Holds the trace of restart marker `number` for the MCU being decoded.
void hold_restart_trace(int16_t number);

// --- on the first core

// Starts job(argument) on the second core, which then owns the decoder's
// state (SecondCore).
void start_second_core(void (*job)(void*), void* argument);
// Waits for the second core's job to end and takes the decoder's state back,
// with a block read ahead that it did not take (InputBuffer::ahead).
void join_second_core();
// Stops the second core's job, if one runs (a stop of the run on the first
// core: a fatal message, a break).
void stop_second_core();
// Stops the cores that decode restart intervals, if any run.
void stop_interval_cores();
// Reads the block the second core asked for, if it asked. Returns true when
// it read one.
bool serve_second_core();
// The byte input's refill from the block read ahead (InputBuffer::ahead):
// the count that its DOS read reported.
int16_t take_block_read_ahead();
// The second core met a stop. Every MCU before it has been handed over
// once this is seen.
bool second_core_stopped();
// Prints the restart trace that the second core met at the MCU of its
// stop, if any, and makes the stop.
[[noreturn]] void meet_held_stop();
