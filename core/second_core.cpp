#include "core/second_core.h"

#include <cstring>

#include "core/console.h"
#include "core/messages.h"
#include "core/program_state.h"
#include "platform/dos.h"
#include "platform/worker.h"

namespace {

void ask_for_block()
{
    worker::raise_signal(SIGNAL_READS_ASKED, ++g_state.second_core.reads_asked);
}

} // namespace

void hand_over_mcus()
{
    worker::raise_signal(SIGNAL_MCUS_DECODED, g_state.second_core.mcus_decoded);
}

int16_t read_block_on_first_core()
{
    SecondCore& core = g_state.second_core;
    hand_over_mcus();
    if (core.reads_asked == core.reads_taken)
        ask_for_block();
    const uint32_t wanted = core.reads_taken + 1;
    for (;;) {
        const uint32_t bell = worker::bell();
        if (worker::signal_value(SIGNAL_READS_DONE) == wanted)
            break;
        worker::wait_bell(bell);
    }
    core.reads_taken = wanted;
    const int16_t n = core.read_result;
    if (n > 0) {
        std::memcpy(g_state.input.data, g_state.block_ahead.data, static_cast<size_t>(n));
        // The data go on, most likely beyond this block too.
        ask_for_block();
    }
    return n;
}

void hold_stop(const msg::Fatal& message, int16_t argument)
{
    SecondCore& core = g_state.second_core;
    core.stop_message = &message;
    core.stop_argument = argument;
    hand_over_mcus();
    worker::raise_signal(SIGNAL_STOPPED, 1);
    worker::end_job();
}

void hold_restart_trace(int16_t number)
{
    g_state.second_core.restart_trace = number;
}

void start_second_core(void (*job)(void*), void* argument)
{
    SecondCore& core = g_state.second_core;
    const int16_t read_ahead = core.read_result;
    core = SecondCore{};
    // Never started while cores decode restart intervals.
    core.restart_trace = -1;
    core.decoding = 1;
    // A block read ahead during the last scan and not taken since is the
    // second core's first refill.
    InputBuffer& in = g_state.input;
    if (in.ahead) {
        in.ahead = 0;
        core.read_result = read_ahead;
        core.reads_asked = 1;
        core.reads_done = 1;
    }
    worker::start_job(job, argument);
    if (core.reads_done != 0)
        worker::raise_signal(SIGNAL_READS_DONE, core.reads_done);
}

void join_second_core()
{
    worker::join_job();
    SecondCore& core = g_state.second_core;
    core.decoding = 0;
    // A block asked for and not read yet is not read; one read and not
    // taken is the byte input's next.
    g_state.input.ahead = core.reads_done > core.reads_taken ? 1 : 0;
}

void stop_interval_cores()
{
    SecondCore& core = g_state.second_core;
    for (uint16_t c = 1; c <= core.interval_cores; ++c)
        worker::stop_job_on(c);
    core.interval_cores = 0;
}

void stop_second_core()
{
    stop_interval_cores();
    if (!g_state.second_core.decoding)
        return;
    worker::stop_job();
    g_state.second_core.decoding = 0;
}

bool serve_second_core()
{
    SecondCore& core = g_state.second_core;
    // Counted from the block the last scan left, which the second core did
    // not have to ask for.
    if (static_cast<int32_t>(worker::signal_value(SIGNAL_READS_ASKED) - core.reads_done) <= 0)
        return false;
    // The second core asks for a block only once it took the last one.
    core.read_result =
        dos::read_file(g_state.input.file, g_state.block_ahead.data, sizeof(g_state.block_ahead.data));
    worker::raise_signal(SIGNAL_READS_DONE, ++core.reads_done);
    return true;
}

int16_t take_block_read_ahead()
{
    InputBuffer& in = g_state.input;
    in.ahead = 0;
    const int16_t n = g_state.second_core.read_result;
    if (n > 0)
        std::memcpy(in.data, g_state.block_ahead.data, static_cast<size_t>(n));
    return n;
}

bool second_core_stopped()
{
    return worker::signal_value(SIGNAL_STOPPED) != 0;
}

void meet_held_stop()
{
    const SecondCore& core = g_state.second_core;
    if (core.restart_trace >= 0)
        print(msg::trace_restart, core.restart_trace);
    fatal(*core.stop_message, core.stop_argument);
}
