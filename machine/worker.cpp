// The second core: one host thread that runs the program's jobs, and the
// mailbox between it and the program's own thread. A side that waits on its
// bell spins for a while first, since the other side answers within
// microseconds while both are busy with one picture, and only then sleeps
// on the counter (a futex on Linux), which the ringing side wakes only when
// the flag says that someone may sleep there.
//
// The two threads are kept on different host processors while a job runs.
// Two threads of which one mostly waits for the other look to the host's
// scheduler like a single busy one: it may put both on one processor, where
// each wait then lasts until the other is taken off, and never move them
// apart again.
#include "machine/worker.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <sched.h>
#include <system_error>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace machine {

namespace {

// Thrown by end_job and caught where the thread calls the job.
struct JobEnd {};

thread_local bool t_second_core = false;
thread_local Worker* t_job_worker = nullptr;

// How long a waiting side spins before it sleeps.
constexpr auto spin_time = std::chrono::microseconds(2000);
// How long while cores past the second decode too: each of them waits
// most of the time for the first core, and spinning there takes the
// processors that the first core and the host's other work need.
constexpr auto helper_spin_time = std::chrono::microseconds(100);

inline void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

} // namespace

#if defined(__EMSCRIPTEN__)

// A WebAssembly module without threads (the page's build) has one core: the
// program never gives a job, and no thread is ever placed.
int host_cores()
{
    return 1;
}

void Worker::place_threads() {}

void Worker::free_first_thread() {}

void Worker::place_helper() {}

Worker::Worker(int) : cores_(1) {}

Worker::Worker(Helper, int number, int refused_from, Worker* second)
    : cores_(1), number_(number), second_core_(second), refused_from_(refused_from)
{
}

#else

int host_cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
}

namespace {

// The first processor of `allowed` after the one the calling thread runs
// on, or -1.
int next_processor(const cpu_set_t& allowed)
{
    const int here = sched_getcpu();
    for (int step = 1; step <= CPU_SETSIZE; ++step) {
        const int cpu = ((here < 0 ? 0 : here) + step) % CPU_SETSIZE;
        if (CPU_ISSET(cpu, &allowed) && cpu != here)
            return cpu;
    }
    return -1;
}

} // namespace

void Worker::place_threads()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2)
        return;
    // The second thread takes the next allowed processor after the one the
    // first runs on; the first may use all the others.
    const int second = next_processor(allowed);
    if (second < 0)
        return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(second, &one);
    cpu_set_t rest = allowed;
    CPU_CLR(second, &rest);
    if (pthread_setaffinity_np(thread_.native_handle(), sizeof one, &one) != 0)
        return;
    allowed_ = allowed;
    placed_ = sched_setaffinity(0, sizeof rest, &rest) == 0;
}

void Worker::place_helper()
{
    // Where the first thread may still run is where it does not share a
    // processor with the second or an earlier helper; the others are all
    // given back when the second core's job ends (free_first_thread). A
    // core that waits spins for a while: two on one processor would hold
    // one another up for the host scheduler's whole slice.
    if (second_core_ == nullptr || !second_core_->placed_)
        return;
    cpu_set_t first;
    CPU_ZERO(&first);
    if (sched_getaffinity(0, sizeof first, &first) != 0 || CPU_COUNT(&first) < 2)
        return;
    const int cpu = next_processor(first);
    if (cpu < 0)
        return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (pthread_setaffinity_np(thread_.native_handle(), sizeof one, &one) != 0)
        return;
    CPU_CLR(cpu, &first);
    sched_setaffinity(0, sizeof first, &first);
}

void Worker::free_first_thread()
{
    if (placed_)
        sched_setaffinity(0, sizeof allowed_, &allowed_);
    placed_ = false;
}

Worker::Worker(int cores) : cores_(cores < 1 ? 1 : cores)
{
    // Made at once: every thread looks at them while it waits.
    for (int k = 2; k < cores_ && k < MAX_MAILBOXES; ++k)
        helpers_.push_back(std::unique_ptr<Worker>(new Worker(Helper{}, k, refused_from_, this)));
}

Worker::Worker(Helper, int number, int refused_from, Worker* second)
    : cores_(2), number_(number), second_core_(second), refused_from_(refused_from)
{
}

#endif

Worker::~Worker()
{
    helpers_.clear();
    stop_job();
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            quit_ = true;
        }
        job_given_.notify_one();
        thread_.join();
    }
}

bool Worker::on_second_core()
{
    return t_second_core;
}

Worker* Worker::job_worker()
{
    return t_job_worker;
}

Worker& Worker::core(int k)
{
    if (k <= 1 || k - 2 >= static_cast<int>(helpers_.size()))
        return *this;
    return *helpers_[static_cast<size_t>(k - 2)];
}

bool Worker::helper_job_running() const
{
    for (const auto& helper : helpers_)
        if (helper->running_.load(std::memory_order_acquire))
            return true;
    return false;
}

bool Worker::job_running() const
{
    if (running_.load(std::memory_order_acquire))
        return true;
    for (const auto& helper : helpers_)
        if (helper->job_running())
            return true;
    return false;
}

Worker::Bell& Worker::own_bell() const
{
    return t_second_core ? second_ : first_;
}

Worker::Bell& Worker::other_bell() const
{
    return t_second_core ? first_ : second_;
}

// --- The thread's start: made when the program first asks for the cores,
// so that a host that refuses it (a pids limit, ulimit -v) leaves the
// program one core to plan with rather than a job that never starts.

bool Worker::start_thread()
{
    if (thread_.joinable())
        return true;
    if (number_ >= refused_from_)
        return false;
    // The thread takes no asynchronous signal: the handlers of the machine
    // and the terminal run on the program's own thread.
    sigset_t blocked, before;
    sigfillset(&blocked);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT})
        sigdelset(&blocked, fault);
    pthread_sigmask(SIG_BLOCK, &blocked, &before);
    bool made = true;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
        // A core past the second is given up quietly: the program plans
        // without it.
        if (number_ == 1)
            std::fprintf(stderr,
                         "pc98: the host refused the second core's thread (%s); running on one core\n",
                         e.code().message().c_str());
        made = false;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return made;
}

int Worker::usable_cores()
{
    if (cores_ >= 2 && !t_second_core && !start_thread())
        cores_ = 1;
    return cores_;
}

void Worker::start_job(void (*job)(void*), void* argument)
{
    if (!try_start_job(job, argument))
        throw std::system_error(EAGAIN, std::generic_category(), "no thread for the second core");
}

bool Worker::try_start_job(void (*job)(void*), void* argument)
{
    if (cores_ < 2 || t_second_core || running_.load(std::memory_order_acquire))
        std::terminate(); // the program asked for what the service does not give
    if (!start_thread())
        return false;
    for (Counter& signal : signals_)
        signal.value.store(0, std::memory_order_relaxed);
    first_.waited.store(0, std::memory_order_relaxed);
    second_.waited.store(0, std::memory_order_relaxed);
    stop_.store(false, std::memory_order_relaxed);
    running_.store(true, std::memory_order_relaxed);
    ++jobs_started_;
    {
        std::lock_guard<std::mutex> hold(lock_);
        job_ = job;
        argument_ = argument;
    }
    job_given_.notify_one();
    if (number_ == 1)
        place_threads();
    else
        place_helper();
    return true;
}

void Worker::run()
{
    t_second_core = true;
    t_job_worker = this;
    for (;;) {
        void (*job)(void*) = nullptr;
        void* argument = nullptr;
        {
            std::unique_lock<std::mutex> hold(lock_);
            job_given_.wait(hold, [this] { return quit_ || job_ != nullptr; });
            if (job_ == nullptr)
                return;
            job = job_;
            argument = argument_;
            job_ = nullptr;
        }
        try {
            job(argument);
        } catch (const JobEnd&) {
        }
        running_.store(false, std::memory_order_release);
        ring(first_);
    }
}

void Worker::join_job()
{
    while (running_.load(std::memory_order_acquire)) {
        const uint32_t seen = first_.rings.value.load(std::memory_order_acquire);
        if (!running_.load(std::memory_order_acquire))
            break;
        wait_on(first_, seen);
    }
    free_first_thread();
}

void Worker::stop_job()
{
    if (t_second_core)
        return;
    for (auto& helper : helpers_)
        helper->stop_job();
    if (!running_.load(std::memory_order_acquire))
        return;
    stop_.store(true, std::memory_order_release);
    ring(second_);
    join_job();
}

void Worker::end_job()
{
    if (!t_second_core)
        std::terminate();
    throw JobEnd{};
}

uint32_t Worker::signal_value(uint16_t signal) const
{
    return signals_[signal % worker::SIGNAL_COUNT].value.load(std::memory_order_acquire);
}

void Worker::raise_signal(uint16_t signal, uint32_t value)
{
    signals_[signal % worker::SIGNAL_COUNT].value.store(value, std::memory_order_release);
    ring(other_bell());
}

uint32_t Worker::bell() const
{
    return own_bell().rings.value.load(std::memory_order_acquire);
}

void Worker::wait_bell(uint32_t seen)
{
    if (t_second_core && stop_.load(std::memory_order_acquire))
        end_job();
    wait_on(own_bell(), seen);
    if (t_second_core && stop_.load(std::memory_order_acquire))
        end_job();
}

void Worker::ring(Bell& bell)
{
    bell.rings.value.fetch_add(1, std::memory_order_seq_cst);
    if (bell.sleeping.value.load(std::memory_order_seq_cst) != 0)
        bell.rings.value.notify_all();
}

bool Worker::waited_longer() const
{
    return own_bell().waited.load(std::memory_order_relaxed) >
           other_bell().waited.load(std::memory_order_relaxed);
}

void Worker::wait_on(Bell& bell, uint32_t seen)
{
    const auto start = std::chrono::steady_clock::now();
    wait_until_rung(bell, seen, start);
    const auto waited =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    bell.waited.store(bell.waited.load(std::memory_order_relaxed) + static_cast<uint64_t>(waited.count()),
                      std::memory_order_relaxed);
}

void Worker::wait_until_rung(Bell& bell, uint32_t seen, std::chrono::steady_clock::time_point start)
{
    const auto spin = number_ != 1 || helper_job_running() ? helper_spin_time : spin_time;
    auto until = start + spin;
    bool idle_work = static_cast<bool>(idle_work_);
    for (uint32_t spins = 1;; ++spins) {
        if (bell.rings.value.load(std::memory_order_acquire) != seen)
            return;
        if (idle_work) {
            idle_work = idle_work_();
            if (idle_work) {
                until = std::chrono::steady_clock::now() + spin;
                continue;
            }
        }
        relax();
        if (spins % 64 == 0 && std::chrono::steady_clock::now() >= until)
            break;
    }
    // Flag first, then look again: a ring after the flag was set wakes the
    // wait, and one before it is seen here.
    bell.sleeping.value.store(1, std::memory_order_seq_cst);
    while (bell.rings.value.load(std::memory_order_seq_cst) == seen)
        bell.rings.value.wait(seen, std::memory_order_acquire);
    bell.sleeping.value.store(0, std::memory_order_relaxed);
}

} // namespace machine
