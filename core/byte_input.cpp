#include "core/byte_input.h"

#include "core/console.h"
#include "core/messages.h"
#include "core/second_core.h"
#include "platform/dos.h"

namespace {

// One DOS read of a whole block; the count it reports, or -1. On the
// second core the first core makes the read; a block it read ahead is
// taken instead of a read.
int16_t read_block()
{
    InputBuffer& in = g_state.input;
    int16_t n = g_state.second_core.decoding ? read_block_on_first_core()
                : in.ahead                   ? take_block_read_ahead()
                                             : dos::read_file(in.file, in.data, sizeof(in.data));
    in.position = 0;
    in.bytes_left = n;
    return n;
}

// A refill that found no data: fatal, or on the second core held for the
// first core to meet.
[[noreturn]] void input_failed(const msg::Fatal& message)
{
    if (g_state.second_core.decoding)
        hold_stop(message, 0);
    fatal(message);
}

} // namespace

uint8_t fill_input()
{
    InputBuffer& in = g_state.input;
    int16_t n = read_block();
    if (n == 0)
        input_failed(msg::jpeg_ended_midway);
    if (n < 0)
        input_failed(msg::read_error);
    in.bytes_left = static_cast<int16_t>(n - 1);
    in.position = 1;
    return in.data[0];
}

int16_t fill_input_or_end()
{
    InputBuffer& in = g_state.input;
    int16_t n = read_block();
    if (n <= 0) {
        // The end of the file is an answer here, not a failure.
        in.bytes_left = 0;
        return -1;
    }
    in.bytes_left = static_cast<int16_t>(n - 1);
    in.position = 1;
    return in.data[0];
}

int16_t read_byte_or_end()
{
    InputBuffer& in = g_state.input;
    if (--in.bytes_left < 0)
        return fill_input_or_end();
    return in.data[in.position++];
}

uint16_t read_word()
{
    uint16_t high = read_byte();
    uint16_t low = read_byte();
    return static_cast<uint16_t>(high << 8 | low);
}

void read_segment(int16_t count)
{
    // Callers never ask for more than 4096 bytes; the bound keeps it so.
    if (count > 4096)
        count = 4096;
    uint8_t* out = g_state.segment.data;
    for (int16_t i = 0; i < count; ++i)
        out[i] = read_byte();
}

void skip_input(uint32_t count)
{
    InputBuffer& in = g_state.input;
    while (count > 0) {
        if (in.bytes_left <= 0) {
            fill_input();
            --count;
            continue;
        }
        const uint32_t n =
            count < static_cast<uint32_t>(in.bytes_left) ? count : static_cast<uint32_t>(in.bytes_left);
        in.position = static_cast<uint16_t>(in.position + n);
        in.bytes_left = static_cast<int16_t>(in.bytes_left - n);
        count -= n;
    }
}

void skip_bytes(uint16_t count)
{
    while (count-- > 0)
        read_byte();
}
