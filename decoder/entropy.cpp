#include "decoder/entropy.h"

#include <cstring>

#include "decoder/idct.h"
#include "driver/console.h"
#include "driver/messages.h"
#include "parser/byte_input.h"

const uint16_t BIT_MASK[17] = {0,   1,    3,    7,    15,   31,    63,    127,  255,
                               511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};
const uint16_t EXTEND_THRESHOLD[17] = {0,   1,   2,    4,    8,    16,   32,    64,   128,
                                       256, 512, 1024, 2048, 4096, 8192, 16384, 32768};
const int16_t EXTEND_OFFSET[17] = {0,    -1,    -3,    -7,    -15,   -31,    -63,    -127, -255,
                                   -511, -1023, -2047, -4095, -8191, -16383, -32767, 0};
const uint8_t ZIGZAG_TO_NATURAL[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                       12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                       35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                       58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

namespace {

// One byte of entropy-coded data; FF 00 is a stuffed FF (T.81 F.1.2.3),
// FF followed by anything else is a marker where data was due.
inline uint8_t read_data_byte()
{
    uint8_t byte = read_byte();
    if (byte == 0xFF) {
        uint8_t next = read_byte();
        if (next != 0)
            fatal(msg::marker_in_data, 3, next);
    }
    return byte;
}

// T.81 F.2.2.5 RECEIVE: n bits (0 to 16), from the buffer when it holds
// them.
inline uint16_t receive(uint16_t n)
{
    BitReader& bits = g_state.bits;
    if (bits.bit_count >= n) {
        bits.bit_count = static_cast<uint16_t>(bits.bit_count - n);
        return static_cast<uint16_t>((bits.bit_buffer >> bits.bit_count) & BIT_MASK[n]);
    }
    return get_bits(n);
}

// T.81 F.2.2.1 EXTEND.
inline int16_t extend(uint16_t value, uint16_t size)
{
    if (value < EXTEND_THRESHOLD[size])
        return static_cast<int16_t>(value + EXTEND_OFFSET[size]);
    return static_cast<int16_t>(value);
}

// A DC size category past 16 exists only in a corrupt table: it is taken
// as 0 (no difference), which keeps every table index in range.
inline uint16_t dc_size(uint16_t symbol)
{
    return symbol > 16 ? 0 : symbol;
}

// A restart marker is due after every `restart_interval` MCUs. The
// countdown is unsigned and is tested before it is decreased, so that
// every interval from 1 to 65535 keeps that meaning.
inline void restart_check()
{
    if (g_state.restart_interval != 0) {
        if (g_state.restart_countdown == 0)
            process_restart();
        --g_state.restart_countdown;
    }
}

// Decodes one block fully: coefficients dequantised into natural order,
// then the inverse DCT (or its DC-only and first-AC shortcuts).
void decode_block(int16_t* block, ComponentSpec& component, const HuffmanTable& dc_table,
                  const HuffmanTable& ac, const QuantTable& quant)
{
    uint16_t s = dc_size(huffman_decode(dc_table));
    int16_t difference = s != 0 ? extend(receive(s), s) : 0;
    component.dc_predictor = static_cast<int16_t>(component.dc_predictor + difference);
    int16_t dc = static_cast<int16_t>(component.dc_predictor * quant.values[0]);

    uint16_t rs = huffman_decode(ac);
    if ((rs & 15) == 0 && rs != 0xF0) {
        // Only the DC was coded: its transform is DC / 8 everywhere.
        int16_t value = static_cast<int16_t>(dc >> 3);
        for (int i = 0; i < 64; ++i)
            block[i] = value;
        return;
    }
    // Every position that no coefficient reaches is zero, as the zero
    // fills of T.81 F.2.2.2 leave it.
    std::memset(block, 0, 64 * sizeof(int16_t));
    block[0] = dc;
    uint16_t k = 1;
    for (;;) {
        uint16_t size = rs & 15;
        uint16_t run = rs >> 4;
        if (size != 0) {
            k = static_cast<uint16_t>(k + run);
            // A run past the block's end (corrupt data) puts its
            // coefficient at the last position and ends the block.
            if (k > 63)
                k = 63;
            int16_t value = extend(receive(size), size);
            block[ZIGZAG_TO_NATURAL[k]] = static_cast<int16_t>(value * quant.values[k]);
            ++k;
        } else if (run == 15) {
            k = static_cast<uint16_t>(k + 16);
        } else {
            break;
        }
        if (k > 63) {
            idct_block(block);
            return;
        }
        rs = huffman_decode(ac);
    }
    if (k == 2)
        idct_dc_first_ac(block);
    else
        idct_block(block);
}

// Steps over a block's AC data without storing anything.
void skip_ac(const HuffmanTable& ac)
{
    uint16_t k = 1;
    while (k < 64) {
        uint16_t rs = huffman_decode(ac);
        uint16_t size = rs & 15;
        uint16_t run = rs >> 4;
        if (size == 0) {
            if (run != 15)
                return;
            k = static_cast<uint16_t>(k + 16);
        } else {
            k = static_cast<uint16_t>(k + run);
            receive(size);
            ++k;
        }
    }
}

} // namespace

uint16_t get_bits(uint16_t n)
{
    BitReader& bits = g_state.bits;
    uint32_t held = bits.bit_buffer;
    uint16_t count = bits.bit_count;
    held = held << 8 | read_data_byte();
    count = static_cast<uint16_t>(count + 8);
    if (count < n) {
        held = held << 8 | read_data_byte();
        count = static_cast<uint16_t>(count + 8);
    }
    bits.bit_count = static_cast<uint16_t>(count - n);
    bits.bit_buffer = static_cast<uint16_t>(held);
    return static_cast<uint16_t>((held >> bits.bit_count) & BIT_MASK[n]);
}

uint16_t huffman_decode(const HuffmanTable& table)
{
    uint16_t length = table.shortest_length;
    uint16_t code = receive(length);
    for (;;) {
        if (code < table.code_limit[length])
            break;
        if (length >= 16)
            return 0;
        code = static_cast<uint16_t>(code << 1 | receive(1));
        ++length;
    }
    if (code < 1024)
        return table.symbol_by_code[code];
    // Masked so that an over-subscribed table cannot index past `symbols`.
    return table.symbols[(table.first_index[length] + code - table.first_code[length]) & 0xFF];
}

void begin_entropy_data() {}

void finish_entropy_data() {}

void process_restart()
{
    uint8_t byte = read_byte();
    while (byte != 0xFF)
        byte = read_byte();
    while (byte == 0xFF)
        byte = read_byte();
    if (byte < 0xD0 || byte > 0xD7)
        fatal(msg::unexpected_marker_in_data, 3, byte);
    if (g_state.settings.detail_level >= 5)
        print(msg::trace_restart, byte - 0xD0);
    g_state.restart_countdown = g_state.restart_interval;
    g_state.bits.bit_count = 0;
    for (uint16_t i = 0; i < g_state.frame.component_count && i < 4; ++i)
        g_state.frame.components[i].dc_predictor = 0;
}

void decode_mcu()
{
    restart_check();
    for (uint16_t i = 0; i < g_state.frame.component_count && i < 4; ++i) {
        const ScanComponent& entry = g_state.scan.components[i];
        ComponentSpec& component = g_state.frame.components[entry.component_index & 3];
        const HuffmanTable& dc = g_state.dc_huffman_tables[entry.dc_table & 1];
        const HuffmanTable& ac = g_state.ac_huffman_tables[entry.ac_table & 1];
        const QuantTable& quant = g_state.quant_tables[component.quant_table & 3];
        for (uint16_t v = 0; v < component.v; ++v)
            for (uint16_t h = 0; h < component.h; ++h)
                decode_block(g_state.mcu.blocks[i][(4 * h + v) & 15], component, dc, ac, quant);
    }
}

void decode_mcu_mono()
{
    restart_check();
    for (uint16_t i = 0; i < g_state.frame.component_count && i < 4; ++i) {
        const ScanComponent& entry = g_state.scan.components[i];
        ComponentSpec& component = g_state.frame.components[entry.component_index & 3];
        const HuffmanTable& dc = g_state.dc_huffman_tables[entry.dc_table & 1];
        const HuffmanTable& ac = g_state.ac_huffman_tables[entry.ac_table & 1];
        if (i == 0) {
            const QuantTable& quant = g_state.quant_tables[component.quant_table & 3];
            for (uint16_t v = 0; v < component.v; ++v)
                for (uint16_t h = 0; h < component.h; ++h)
                    decode_block(g_state.mcu.blocks[0][(4 * h + v) & 15], component, dc, ac, quant);
            continue;
        }
        for (uint16_t n = 0; n < component.h * component.v; ++n) {
            receive(dc_size(huffman_decode(dc)));
            skip_ac(ac);
        }
    }
}

void decode_mcu_dc_only()
{
    restart_check();
    for (uint16_t i = 0; i < g_state.frame.component_count && i < 4; ++i) {
        const ScanComponent& entry = g_state.scan.components[i];
        ComponentSpec& component = g_state.frame.components[entry.component_index & 3];
        const HuffmanTable& dc = g_state.dc_huffman_tables[entry.dc_table & 1];
        const HuffmanTable& ac = g_state.ac_huffman_tables[entry.ac_table & 1];
        const QuantTable& quant = g_state.quant_tables[component.quant_table & 3];
        for (uint16_t v = 0; v < component.v; ++v)
            for (uint16_t h = 0; h < component.h; ++h) {
                uint16_t s = dc_size(huffman_decode(dc));
                int16_t difference = s != 0 ? extend(receive(s), s) : 0;
                component.dc_predictor = static_cast<int16_t>(component.dc_predictor + difference);
                int16_t dc_value = static_cast<int16_t>(component.dc_predictor * quant.values[0]);
                g_state.mcu.blocks[i][(4 * h + v) & 15][0] = static_cast<int16_t>(dc_value / 8);
                skip_ac(ac);
            }
    }
}
