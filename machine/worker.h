// The machine's second processor core behind platform/worker.h: a host
// thread, started when the program first gives it a job and kept for the
// next, the signals of the mailbox, and a bell for each side on which it
// spins a little and then sleeps.
#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <sched.h>
#include <thread>
#include <vector>

#include "platform/worker.h"

namespace machine {

// The processor cores the host lets this process run on (its affinity).
int host_cores();

class Worker {
  public:
    // `cores`: what core_count() answers; 2 or more gives a second core.
    explicit Worker(int cores);
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    int cores() const { return cores_; }
    // The cores the program may plan with, as core_count() answers: the
    // second core's thread is made here, and a host that refuses it leaves
    // one core (cores() then says 1 too), with a `pc98:` note.
    int usable_cores();
    // Core k (1 to mailboxes() - 1) as a mailbox of its own with the first
    // core: 1 is this one. The machine gives the program no more than
    // MAX_MAILBOXES mailboxes, however many cores it has.
    static constexpr int MAX_MAILBOXES = 64;
    Worker& core(int k);
    int mailboxes() const { return 1 + static_cast<int>(helpers_.size()) + (cores_ > 1 ? 1 : 0); }
    // Starts job(argument) as start_job does; false when the host refuses
    // the thread (pids limit, address space), which leaves no job running.
    bool try_start_job(void (*job)(void*), void* argument);
    // The Worker whose job the calling thread runs, or null on the first
    // core's thread.
    static Worker* job_worker();
    // For tests: the host refuses every thread of cores from `k` on.
    void refuse_threads_from(int k)
    {
        refused_from_ = k;
        for (auto& helper : helpers_)
            helper->refused_from_ = k;
    }
    // Jobs given to the second core so far, and whether one runs (for
    // tests and the fuzzer).
    int jobs_started() const { return jobs_started_; }
    // A job runs on any core; on a core past the second.
    bool job_running() const;
    bool helper_job_running() const;

    // --- the services of platform/worker.h; each side is told apart by
    // the thread that calls.
    void start_job(void (*job)(void*), void* argument);
    void join_job();
    void stop_job();
    [[noreturn]] void end_job();
    uint32_t signal_value(uint16_t signal) const;
    void raise_signal(uint16_t signal, uint32_t value);
    uint32_t bell() const;
    void wait_bell(uint32_t seen);

    // True on the second core's thread.
    static bool on_second_core();

    // Work of the machine's own that either thread may do while it waits on
    // its bell (a step of a few tens of microseconds at most); it returns
    // false when it has none. Set before the first job.
    // Cores past the second have it too.
    void set_idle_work(std::function<bool()> work)
    {
        for (auto& helper : helpers_)
            helper->idle_work_ = work;
        idle_work_ = std::move(work);
    }
    // True when the calling thread has waited on its bell longer than the
    // other in the job so far: the side that the other keeps waiting, so
    // the one with time for work that cannot be cut into short steps.
    bool waited_longer() const;

  private:
    // A counter on a cache line of its own, so that the two sides'
    // counters do not move each other's lines.
    struct alignas(64) Counter {
        std::atomic<uint32_t> value{0};
    };
    struct Bell {
        Counter rings;
        Counter sleeping; // the waiting side may be asleep on `rings`
        // Nanoseconds its side has waited in the job, written by that side.
        std::atomic<uint64_t> waited{0};
    };

    void run();
    bool start_thread(); // false when the host refuses the thread
    // Keeps the two threads on different host processors for the job, and
    // lets the first go anywhere again after it.
    void place_threads();
    void free_first_thread();
    // A core past the second takes a processor of its own that the first
    // thread then keeps off, once the second core has been placed.
    void place_helper();
    static void ring(Bell& bell);
    void wait_on(Bell& bell, uint32_t seen);
    void wait_until_rung(Bell& bell, uint32_t seen, std::chrono::steady_clock::time_point start);
    Bell& own_bell() const;
    Bell& other_bell() const;

    // A core past the second: not kept on a processor of its own.
    struct Helper {};
    Worker(Helper, int number, int refused_from, Worker* second);

    int cores_;
    const int number_ = 1;                // this mailbox's core
    Worker* const second_core_ = nullptr; // a helper's: the second core's Worker
    int refused_from_ = 1 << 30;
    std::vector<std::unique_ptr<Worker>> helpers_; // cores 2 and up
    std::function<bool()> idle_work_;
    std::array<Counter, worker::SIGNAL_COUNT> signals_;
    // first_ is rung by the second core (the first core waits on it), and
    // the other way round.
    mutable Bell first_;
    mutable Bell second_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false}; // a job was given and has not ended
    int jobs_started_ = 0;

    // The thread and the hand-over of a job to it.
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable job_given_;
    bool placed_ = false; // the first thread's processors are narrowed for a job
    cpu_set_t allowed_{}; // the first thread's processors before that
    void (*job_)(void*) = nullptr;
    void* argument_ = nullptr;
    bool quit_ = false;
};

} // namespace machine
