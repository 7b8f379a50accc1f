/*
 * Fills the shared 64-bit window one byte at a time and returns unused whole bytes to the input
 * buffer. Valid bits sit at the top with zeros below, so that a new byte can be ORed in just under
 * them. A marker met while filling does not return to the caller: it becomes a held stop while the
 * second core decodes, a fatal message otherwise.
 */
#include "decoder/bit_reader.h"

#include "core/byte_input.h"
#include "core/console.h"
#include "core/second_core.h"

namespace entropy_detail {

namespace {

// One byte of entropy-coded data; FF 00 is a stuffed FF (T.81 F.1.2.3),
// FF followed by anything else is a marker where data was due.
inline uint8_t read_data_byte()
{
    uint8_t byte = read_byte();
    if (byte == 0xFF) {
        uint8_t next = read_byte();
        if (next != 0)
            data_failed(msg::marker_in_data, next);
    }
    return byte;
}

} // namespace

[[noreturn, gnu::noinline, gnu::cold]] void data_failed(const msg::Fatal& message, uint8_t marker)
{
    if (g_state.second_core.decoding)
        hold_stop(message, marker);
    fatal(message, marker);
}

[[gnu::noinline]] void fill_exact(uint16_t n)
{
    BitReader& bits = g_state.bits;
    while (bits.window_bits < n) {
        uint8_t byte = read_data_byte();
        bits.window |= uint64_t{byte} << (56 - bits.window_bits);
        bits.window_bits = static_cast<uint16_t>(bits.window_bits + 8);
    }
}

void hand_back_bytes()
{
    BitReader& bits = g_state.bits;
    InputBuffer& in = g_state.input;
    uint16_t whole = static_cast<uint16_t>(bits.window_bits >> 3);
    // Newest byte first, as only the bytes just before the position show whether it was stuffed.
    for (uint16_t k = 0; k < whole; ++k) {
        uint16_t taken = 1;
        if (g_state.bits.take_stuffed && in.position >= 2 && in.data[in.position - 1] == 0 &&
            in.data[in.position - 2] == 0xFF)
            taken = 2;
        in.position = static_cast<uint16_t>(in.position - taken);
        in.bytes_left = static_cast<int16_t>(in.bytes_left + taken);
    }
    bits.window_bits = static_cast<uint16_t>(bits.window_bits - 8 * whole);
    // With 19 bits, 2 bytes go back and the mask keeps the top 3; 0 is handled apart, as a shift
    // by 64 is undefined.
    bits.window = bits.window_bits == 0 ? 0 : bits.window & (~uint64_t{0} << (64 - bits.window_bits));
}

} // namespace entropy_detail
