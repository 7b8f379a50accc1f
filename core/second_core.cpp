#include "core/second_core.h"

#include "core/console.h"
#include "core/messages.h"
#include "core/program_state.h"
#include "platform/dos.h"
#include "platform/worker.h"

void hand_over_mcus()
{
    worker::raise_signal(SIGNAL_MCUS_DECODED, g_state.second_core.mcus_decoded);
}

int16_t read_block_on_first_core()
{
    SecondCore& core = g_state.second_core;
    hand_over_mcus();
    const uint32_t asked = ++core.reads_asked;
    worker::raise_signal(SIGNAL_READS_ASKED, asked);
    for (;;) {
        const uint32_t bell = worker::bell();
        if (worker::signal_value(SIGNAL_READS_DONE) == asked)
            return core.read_result;
        worker::wait_bell(bell);
    }
}

void hold_stop(const char* message, int16_t code, int16_t argument)
{
    SecondCore& core = g_state.second_core;
    core.stop_message = message;
    core.stop_code = code;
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
    core = SecondCore{};
    core.restart_trace = -1;
    core.decoding = 1;
    worker::start_job(job, argument);
}

void join_second_core()
{
    worker::join_job();
    g_state.second_core.decoding = 0;
}

void stop_second_core()
{
    if (!g_state.second_core.decoding)
        return;
    worker::stop_job();
    g_state.second_core.decoding = 0;
}

bool serve_second_core()
{
    SecondCore& core = g_state.second_core;
    if (worker::signal_value(SIGNAL_READS_ASKED) == core.reads_done)
        return false;
    // The second core waits for this read and touches nothing of the input
    // until it is signalled done.
    InputBuffer& in = g_state.input;
    core.read_result = dos::read_file(in.file, in.data, sizeof(in.data));
    worker::raise_signal(SIGNAL_READS_DONE, ++core.reads_done);
    return true;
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
    fatal(core.stop_message, core.stop_code, core.stop_argument);
}
