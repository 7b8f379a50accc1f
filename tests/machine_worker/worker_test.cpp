// The second core's mailbox: a job runs beside the caller, what it writes
// before raising a signal is there once the signal is seen, a wait on a
// bell misses no raise, and a stopped job ends at its next wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

#include "machine/worker.h"

namespace {

using machine::Worker;

// The job's view: the worker and what the test hands it.
struct Job {
    Worker* worker;
    std::vector<uint32_t> values;
    std::atomic<int> reached{0};
};

// Waits on the caller's bell until `signal` reaches `value`.
void wait_for(Worker& w, uint16_t signal, uint32_t value)
{
    for (;;) {
        const uint32_t bell = w.bell();
        if (w.signal_value(signal) >= value)
            return;
        w.wait_bell(bell);
    }
}

} // namespace

TEST(Worker, OneCoreOrMore)
{
    EXPECT_EQ(Worker(1).cores(), 1);
    EXPECT_EQ(Worker(0).cores(), 1);
    EXPECT_EQ(Worker(2).cores(), 2);
    EXPECT_GE(machine::host_cores(), 1);
}

// Values written before each raise are read after it, in a stream of
// raises much longer than the two sides' spinning lasts.
TEST(Worker, WhatIsWrittenBeforeARaiseIsSeenAfterIt)
{
    Worker w(2);
    Job job{&w, std::vector<uint32_t>(1 << 16), {}};
    w.start_job(
        [](void* argument) {
            Job& j = *static_cast<Job*>(argument);
            for (uint32_t i = 0; i < j.values.size(); ++i) {
                j.values[i] = i * 2654435761u;
                if (i % 64 == 63)
                    j.worker->raise_signal(0, i + 1);
                // The first core gives the room back in steps.
                if (i % 4096 == 4095)
                    wait_for(*j.worker, 1, i + 1);
            }
        },
        &job);
    uint32_t checked = 0;
    while (checked < job.values.size()) {
        wait_for(w, 0, checked + 1);
        const uint32_t ready = w.signal_value(0);
        for (; checked < ready; ++checked)
            ASSERT_EQ(job.values[checked], checked * 2654435761u);
        w.raise_signal(1, checked);
    }
    w.join_job();
    EXPECT_EQ(w.jobs_started(), 1);
}

TEST(Worker, AStoppedJobEndsAtItsWait)
{
    Worker w(2);
    Job job{&w, {}, {}};
    w.start_job(
        [](void* argument) {
            Job& j = *static_cast<Job*>(argument);
            j.reached = 1;
            j.worker->raise_signal(0, 1);
            // Nothing raises signal 1: only the stop ends this.
            wait_for(*j.worker, 1, 1);
            j.reached = 2;
        },
        &job);
    wait_for(w, 0, 1);
    w.stop_job();
    EXPECT_EQ(job.reached, 1);
    // Stopping again, or with no job, does nothing.
    w.stop_job();
}

TEST(Worker, AJobEndsItselfAndTheThreadTakesTheNext)
{
    Worker w(2);
    Job job{&w, {}, {}};
    for (int round = 1; round <= 3; ++round) {
        w.start_job(
            [](void* argument) {
                Job& j = *static_cast<Job*>(argument);
                // Every job starts with its signals at 0.
                if (j.worker->signal_value(2) != 0)
                    return;
                j.worker->raise_signal(2, 7);
                ++j.reached;
                j.worker->end_job();
                j.reached = -100;
            },
            &job);
        w.join_job();
        EXPECT_EQ(job.reached, round);
        EXPECT_EQ(w.signal_value(2), 7u);
    }
    EXPECT_EQ(w.jobs_started(), 3);
}

// A worker that goes while its job waits stops the job first.
TEST(Worker, GoesWithAJobWaiting)
{
    Job job{nullptr, {}, {}};
    {
        Worker w(2);
        job.worker = &w;
        w.start_job(
            [](void* argument) {
                Job& j = *static_cast<Job*>(argument);
                j.reached = 1;
                wait_for(*j.worker, 3, 1);
                j.reached = 2;
            },
            &job);
    }
    EXPECT_NE(job.reached, 2);
}

// The side kept waiting is the one that waited longer, as each side sees
// it, and the next job starts even.
TEST(Worker, TellsTheSideThatWaitedLonger)
{
    Worker w(2);
    struct Seen {
        Worker* worker;
        std::atomic<int> second_longer{-1};
    } seen{&w, {}};
    w.start_job(
        [](void* argument) {
            Seen& s = *static_cast<Seen*>(argument);
            // The first core raises signal 0 only after a while.
            wait_for(*s.worker, 0, 1);
            s.second_longer = s.worker->waited_longer() ? 1 : 0;
            s.worker->raise_signal(1, 1);
        },
        &seen);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    w.raise_signal(0, 1);
    wait_for(w, 1, 1);
    w.join_job();
    EXPECT_EQ(seen.second_longer, 1);
    EXPECT_FALSE(w.waited_longer());

    // The second core's 20 ms are not carried into the next job.
    w.start_job(
        [](void* argument) {
            Seen& s = *static_cast<Seen*>(argument);
            s.second_longer = s.worker->waited_longer() ? 1 : 0;
        },
        &seen);
    w.join_job();
    EXPECT_EQ(seen.second_longer, 0);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KIRIMON_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KIRIMON_TEST_SANITIZED 1
#endif

#if !defined(KIRIMON_TEST_SANITIZED)
// A host that refuses the second core's thread (here: too little address
// space left for its stack) leaves the program one core to plan with, with
// a note; the machine never waits for a job that could not start. In a
// fresh process (the thread-safe death test style runs it anew), whose
// limit goes with it and which holds no stack of an earlier thread to
// reuse; not under the sanitizers, whose shadow memory an address-space
// limit breaks.
[[noreturn]] void plan_with_little_address_space()
{
    Worker w(2);
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    // Room for small allocations, none for a stack of megabytes.
    const rlim_t limit =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (1 << 20);
    rlimit r{limit, limit};
    if (pages == 0 || ::setrlimit(RLIMIT_AS, &r) != 0)
        ::_exit(3);
    const int cores = w.usable_cores();
    ::_exit(cores == 1 && w.cores() == 1 && !w.job_running() ? 0 : 1);
}

TEST(Worker, AThreadTheHostRefusesLeavesOneCore)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(plan_with_little_address_space(), ::testing::ExitedWithCode(0),
                "refused the second core's thread.*running on one core");
}
#endif

// Where the host gives the thread, the cores stay as configured.
TEST(Worker, AThreadTheHostGivesKeepsTheCores)
{
    Worker w(2);
    EXPECT_EQ(w.usable_cores(), 2);
    EXPECT_EQ(w.cores(), 2);
}
