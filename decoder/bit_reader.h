// The entropy decoder's bit reader: a 64-bit window filled from the byte
// input or from a span of data held in memory, and T.81's RECEIVE and
// EXTEND on it. Its functions are inline: the decoding loops of
// decoder/entropy.cpp keep the window in registers through them.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/messages.h"
#include "core/program_state.h"
#include "decoder/entropy.h"

namespace entropy_detail {

// The bit reader works on a 64-bit window. Bytes reach it in two ways:
// - fill_window takes whole bytes that the input buffer already holds, a
//   stuffed FF (FF 00) among them when the buffer holds both its bytes,
//   up to the first 0xFF that is not, ahead of need. It never reads the
//   file, never meets a marker, and the bytes it took can be handed back,
//   since they lie just before the input position (FF 00 where it took an
//   FF, as in the data a 00 after an FF is always its stuffing; a scan
//   whose header ends in FF has its first data byte read the same way, so
//   there stuffed bytes are left to fill_exact, BitReader::take_stuffed).
// - fill_exact reads byte by byte, stuffing and markers included, only as
//   far as the bits asked for need, and the bits are taken at once. So a
//   byte read this way is always partly used, and whatever whole bytes the
//   window holds came from fill_window.
// The bytes taken from the file are therefore exactly those that a reader
// of one byte at a time would have taken, once the whole bytes are handed
// back (hand_back_bytes).

// A marker where the data has none: fatal, or on the second core held for
// the first core to meet at this MCU.
[[noreturn, gnu::noinline, gnu::cold]] void data_failed(const msg::Fatal& message, uint8_t marker);

// The window as the decoding loops hold it, in registers; the slow paths
// work on g_state.bits, so the two are exchanged around them.
struct Bits {
    uint64_t window;
    uint16_t count;
};

inline Bits load_bits()
{
    return {g_state.bits.window, g_state.bits.window_bits};
}

inline void store_bits(const Bits& bits)
{
    g_state.bits.window = bits.window;
    g_state.bits.window_bits = bits.count;
}

inline void fill_window(Bits& bits)
{
    InputBuffer& in = g_state.input;
    int16_t left = in.bytes_left;
    uint16_t position = in.position;
    if (bits.count <= 56 && left >= 8) {
        // Eight bytes at once when none of them is 0xFF: the same whole
        // bytes that the loop below would take one by one.
        uint64_t word;
        std::memcpy(&word, in.data + position, 8);
        word = __builtin_bswap64(word);
        uint64_t inverted = ~word;
        if (((inverted - 0x0101010101010101u) & ~inverted & 0x8080808080808080u) == 0) {
            uint16_t n = static_cast<uint16_t>((64 - bits.count) >> 3);
            bits.window |= (word & (~uint64_t{0} << (64 - 8 * n))) >> bits.count;
            bits.count = static_cast<uint16_t>(bits.count + 8 * n);
            in.bytes_left = static_cast<int16_t>(left - n);
            in.position = static_cast<uint16_t>(position + n);
            return;
        }
    }
    while (bits.count <= 56 && left > 0) {
        uint8_t byte = in.data[position];
        if (byte == 0xFF) {
            if (!g_state.bits.take_stuffed || left < 2 || in.data[position + 1] != 0)
                break;
            ++position; // the stuffing
            --left;
        }
        bits.window |= uint64_t{byte} << (56 - bits.count);
        bits.count = static_cast<uint16_t>(bits.count + 8);
        ++position;
        --left;
    }
    in.bytes_left = left;
    in.position = position;
}

// Reads the data byte by byte until the window holds n bits.
[[gnu::noinline]] void fill_exact(uint16_t n);

// Where the decoding loops take their bytes: the program's byte input, or
// the bytes of restart intervals held in memory (SpanInput), which a core
// of its own decodes. Both give the same bits in the same order.
struct InputSource {
    static void fill(Bits& bits) { fill_window(bits); }
    static void fill_exactly(Bits& bits, uint16_t n)
    {
        store_bits(bits);
        fill_exact(n);
        bits = load_bits();
    }
};

// A span holds nothing but data: every FF in it is followed by its
// stuffing, and the marker that ends it lies past its end. Bits wanted past
// the end are zeros, and the span notes that the data ran out there, as the
// byte input would have met the marker.
struct SpanSource {
    SpanInput* in;

    void fill(Bits& bits) const
    {
        const uint8_t* data = in->data;
        uint32_t position = in->position;
        const uint32_t end = in->end;
        if (bits.count <= 56 && end - position >= 8) {
            uint64_t word;
            std::memcpy(&word, data + position, 8);
            word = __builtin_bswap64(word);
            uint64_t inverted = ~word;
            if (((inverted - 0x0101010101010101u) & ~inverted & 0x8080808080808080u) == 0) {
                uint16_t n = static_cast<uint16_t>((64 - bits.count) >> 3);
                bits.window |= (word & (~uint64_t{0} << (64 - 8 * n))) >> bits.count;
                bits.count = static_cast<uint16_t>(bits.count + 8 * n);
                in->position = position + n;
                return;
            }
        }
        while (bits.count <= 56 && position < end) {
            uint8_t byte = data[position];
            if (byte == 0xFF)
                ++position; // the stuffing
            bits.window |= uint64_t{byte} << (56 - bits.count);
            bits.count = static_cast<uint16_t>(bits.count + 8);
            ++position;
        }
        in->position = position;
    }
    [[gnu::noinline]] void fill_exactly(Bits& bits, uint16_t n) const
    {
        fill(bits);
        while (bits.count < n) {
            in->overran = 1;
            bits.count = static_cast<uint16_t>(bits.count + 8);
        }
    }
};

// The next n bits (1 to 16), which the window holds.
inline uint16_t take(Bits& bits, uint16_t n)
{
    uint16_t value = static_cast<uint16_t>(bits.window >> (64 - n));
    bits.window <<= n;
    bits.count = static_cast<uint16_t>(bits.count - n);
    return value;
}

// T.81 F.2.2.5 RECEIVE: n bits (0 to 16).
template <typename Src> inline uint16_t receive(Src src, Bits& bits, uint16_t n)
{
    if (n == 0)
        return 0;
    if (bits.count < n) {
        src.fill(bits);
        if (bits.count < n)
            src.fill_exactly(bits, n);
    }
    return take(bits, n);
}

// Gives the input back the whole bytes that the window took ahead of need:
// the last of them ends just before the input position, and one that ends
// in FF 00 there was a stuffed FF.
void hand_back_bytes();

// T.81 F.2.2.1 EXTEND.
inline int16_t extend(uint16_t value, uint16_t size)
{
    if (value < EXTEND_THRESHOLD[size])
        return static_cast<int16_t>(value + EXTEND_OFFSET[size]);
    return static_cast<int16_t>(value);
}

} // namespace entropy_detail
