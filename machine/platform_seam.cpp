// Where the program meets the machine: every service of platform/ is
// answered here by the current machine's device (DOS, the keyboard BIOS and
// key definitions, the EMS driver and far memory, the board's ports and
// window, the second core), so that the whole seam reads in one place and a
// real DOS port replaces machine/ behind the same headers.
#include "machine/board.h"
#include "machine/dos.h"
#include "machine/ems_driver.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/worker.h"
#include "platform/board_io.h"
#include "platform/dos.h"
#include "platform/ems.h"
#include "platform/far_memory.h"
#include "platform/pc98.h"
#include "platform/worker.h"

using machine::Machine;

// --- MS-DOS (INT 21h, INT 23h)

namespace dos {

int16_t open_file(const char* path)
{
    machine::Dos& dos = Machine::current().dos();
    int16_t handle = dos.open_file(path);
    dos.note_open(path, handle);
    return handle;
}
int16_t read_file(int16_t handle, uint8_t* buffer, uint16_t count)
{
    return Machine::current().dos().read_file(handle, buffer, count);
}
void close_file(int16_t handle)
{
    Machine::current().dos().close_file(handle);
}
int16_t find_first(const char* pattern, FindRecord* record)
{
    return Machine::current().dos().find_first(pattern, record);
}
int16_t find_next(FindRecord* record)
{
    return Machine::current().dos().find_next(record);
}
void write_console(const char* text, size_t length)
{
    Machine::current().dos().write_console(text, length);
}
uint8_t console_input()
{
    return Machine::current().dos().console_input();
}
bool console_status()
{
    return Machine::current().dos().console_status();
}
FarAddress get_vector(uint8_t interrupt_number)
{
    return Machine::current().dos().get_vector(interrupt_number);
}
void* far_alloc(uint32_t bytes)
{
    return Machine::current().dos().far_alloc(bytes);
}
void far_free(void* block)
{
    Machine::current().dos().far_free(block);
}
void exit_process(int code)
{
    Machine::current().dos().exit_process(code);
}
void set_break_handler(void (*handler)(int))
{
    Machine::current().dos().set_break_handler(handler);
}

} // namespace dos

// --- The keyboard BIOS (INT 18h) and the key-definition service (INT DCh)

namespace pc98 {

void int18(KeyboardRegisters& registers)
{
    Machine::current().keyboard().int18(registers);
}

void intdc_key_definition(uint8_t cl, uint16_t ax, uint8_t* dsdx)
{
    machine::Keyboard& keyboard = Machine::current().keyboard();
    if (cl == 0x0C)
        keyboard.read_definition(ax, dsdx);
    else if (cl == 0x0D)
        keyboard.set_definition(ax, dsdx);
}

} // namespace pc98

// --- The EMS driver (INT 67h) and far memory

namespace ems {

void int67(Registers& registers)
{
    Machine::current().ems().int67(registers);
}

} // namespace ems

namespace far_memory {

uint8_t* pointer(uint16_t segment, uint16_t offset)
{
    return Machine::current().ems().pointer(segment, offset);
}

} // namespace far_memory

// --- Raw ports and the memory window at E000h

namespace io {

// The board points the halves at its memory whenever the banks change.
WindowView window_view{};

uint8_t port_in(uint16_t port)
{
    if (port == 0x6A) // PC-98 mode flip-flops: write-only
        return 0xFF;
    return Machine::current().board().read_port(port);
}

void port_out(uint16_t port, uint8_t value)
{
    Machine& m = Machine::current();
    if (port == 0x6A) {
        m.write_port_6a(value);
        return;
    }
    m.board().write_port(port, value);
}

namespace {

[[gnu::noinline, gnu::cold]] void port_out_one_by_one(uint16_t index_port, uint16_t data_port,
                                                      const uint8_t* pairs, uint16_t count)
{
    for (uint16_t k = 0; k < count; ++k) {
        port_out(index_port, pairs[2 * k]);
        port_out(data_port, pairs[2 * k + 1]);
    }
}

} // namespace

void port_out_pairs(uint16_t index_port, uint16_t data_port, const uint8_t* pairs, uint16_t count)
{
    // The board's ports are never 0x6A.
    if (!Machine::current().board().write_port_pairs(index_port, data_port, pairs, count))
        port_out_one_by_one(index_port, data_port, pairs, count);
}

uint8_t window_read_slow(uint16_t offset)
{
    return Machine::current().board().window_read(offset);
}

void window_write_slow(uint16_t offset, uint8_t value)
{
    Machine::current().board().window_write(offset, value);
}

} // namespace io

// --- The second core

namespace worker {

uint16_t core_count()
{
    const int cores = Machine::current().worker().usable_cores();
    return static_cast<uint16_t>(cores > 0xFFFF ? 0xFFFF : cores);
}
void start_job(void (*job)(void*), void* argument)
{
    Machine::current().worker().start_job(job, argument);
}
void join_job()
{
    Machine::current().worker().join_job();
}
void stop_job()
{
    Machine::current().worker().stop_job();
}
// A job's own mailbox on the core it runs on, the second's on the first.
machine::Worker& own_side()
{
    machine::Worker* own = machine::Worker::job_worker();
    return own ? *own : Machine::current().worker();
}
machine::Worker& core_side(uint16_t core)
{
    return Machine::current().worker().core(core);
}

void end_job()
{
    own_side().end_job();
}
uint32_t signal_value(uint16_t signal)
{
    return own_side().signal_value(signal);
}
void raise_signal(uint16_t signal, uint32_t value)
{
    own_side().raise_signal(signal, value);
}
uint32_t bell()
{
    return own_side().bell();
}
void wait_bell(uint32_t seen)
{
    own_side().wait_bell(seen);
}
bool start_job_on(uint16_t core, void (*job)(void*), void* argument)
{
    if (core < 1 || core >= core_count() || core >= Machine::current().worker().mailboxes())
        return false;
    return core_side(core).try_start_job(job, argument);
}
void join_job_on(uint16_t core)
{
    core_side(core).join_job();
}
void stop_job_on(uint16_t core)
{
    core_side(core).stop_job();
}
uint32_t signal_value_on(uint16_t core, uint16_t signal)
{
    return core_side(core).signal_value(signal);
}
void raise_signal_on(uint16_t core, uint16_t signal, uint32_t value)
{
    core_side(core).raise_signal(signal, value);
}
uint32_t bell_on(uint16_t core)
{
    return core_side(core).bell();
}
void wait_bell_on(uint16_t core, uint32_t seen)
{
    core_side(core).wait_bell(seen);
}
const uint8_t* file_bytes(int16_t handle, uint32_t back, uint32_t* size)
{
    return Machine::current().file_bytes(handle, back, size);
}

} // namespace worker
