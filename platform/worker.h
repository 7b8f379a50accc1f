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

} // namespace worker
