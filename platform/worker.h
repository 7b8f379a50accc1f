// A second processor core, where the machine has one, as a coprocessor
// board's mailbox would offer it: one job at a time runs there beside the
// program, and the two sides hand work over through numbered signals,
// 32-bit counters that one side raises and the other reads. Raising a
// signal publishes everything the raising side wrote before it; each raise
// also rings the other side's bell, on which that side can wait.
#pragma once
#include <cstdint>

namespace worker {

// The processor cores the program may use: 1 when there is no second one.
uint16_t core_count();

// First core: starts job(argument) on the second core and returns at once,
// every signal back at 0 and both bells quiet. Only while no job runs, and
// only when core_count() is 2 or more.
void start_job(void (*job)(void*), void* argument);
// First core: waits until the job has ended, by returning or by end_job.
// Everything the job wrote is the first core's to read afterwards.
void join_job();
// First core: has the job end at its next wait_bell (or when it returns,
// if it waits no more) and joins it. Nothing happens when no job runs.
void stop_job();
// Second core: ends the job at once.
[[noreturn]] void end_job();

constexpr uint16_t SIGNAL_COUNT = 8;
// The value that `signal` was last raised to, with everything the other
// side wrote before raising it.
uint32_t signal_value(uint16_t signal);
// Sets `signal` to `value` and rings the other side's bell.
void raise_signal(uint16_t signal, uint32_t value);
// How often the other side has rung this side's bell. Read it before
// looking at the signals, then wait_bell with it: a raise in between is
// not missed.
uint32_t bell();
// Waits until this side's bell is no longer at `seen`. On the second core
// a stop_job ends the job here instead.
void wait_bell(uint32_t seen);

// --- Cores past the second, where core_count() is 3 or more, and the
// second again by number: each core k (1 to core_count() - 1) is a
// mailbox of its own with the first core, the same as the second's. On
// core k the calls above (signal_value, raise_signal, bell, wait_bell,
// end_job) are those of its own mailbox.

// First core: starts job(argument) on core k, as start_job. False when the
// machine could not give the core now (the program does without it).
bool start_job_on(uint16_t core, void (*job)(void*), void* argument);
// First core: join_job, stop_job, signal_value, raise_signal, bell and
// wait_bell with core k's mailbox.
void join_job_on(uint16_t core);
void stop_job_on(uint16_t core);
uint32_t signal_value_on(uint16_t core, uint16_t signal);
void raise_signal_on(uint16_t core, uint16_t signal, uint32_t value);
uint32_t bell_on(uint16_t core);
void wait_bell_on(uint16_t core, uint32_t seen);

// The open file's bytes from `back` bytes before its position to its end,
// as the machine holds them, for the cores to decode in memory; no DOS
// call, and the file's position stays. Null when the machine cannot give
// them. Valid until the next call or the end of the run.
const uint8_t* file_bytes(int16_t handle, uint32_t back, uint32_t* size);

} // namespace worker
