#include "decoder/huffman_tables.h"

#include "core/byte_input.h"
#include "core/console.h"
#include "core/messages.h"
#include "core/program_state.h"

namespace {

// T.81 C.2 and F.2.2.3: the canonical codes of one table, built from its
// sixteen counts (BITS) and the symbols that follow them (HUFFVAL).
void build_table(const uint8_t* counts, const uint8_t* symbol_bytes, HuffmanTable& table)
{
    uint16_t code = 0;
    uint16_t k = 0;
    uint16_t shortest = 0;
    for (uint16_t length = 1; length <= 16; ++length) {
        uint16_t n = counts[length - 1];
        table.first_index[length] = k;
        table.code_counts[length] = n;
        table.first_code[length] = code;
        for (uint16_t j = 0; j < n; ++j) {
            uint16_t value = static_cast<uint16_t>(code + j);
            if (value < 1024)
                table.symbol_by_code[value] = symbol_bytes[k + j];
        }
        code = static_cast<uint16_t>(code + n);
        table.code_limit[length] = code;
        k = static_cast<uint16_t>(k + n);
        code = static_cast<uint16_t>(code << 1);
        if (shortest == 0 && n != 0)
            shortest = length;
    }
    for (uint16_t i = 0; i < k; ++i)
        table.symbols[i] = symbol_bytes[i];
    table.shortest_length = shortest != 0 ? shortest : 16;
    table.defined = 0xFFFF;
}

} // namespace

void read_huffman_tables()
{
    uint16_t n = static_cast<uint16_t>(read_word() - 2);
    if (n > 4096)
        fatal(msg::dht_too_long, n);
    read_segment(static_cast<int16_t>(n));
    const int16_t detail = g_state.settings.detail_level;
    if (detail >= 2)
        print(msg::trace_dht, n);

    const uint8_t* at = g_state.segment.data;
    uint16_t remaining = n;
    while (remaining > 17) {
        const uint8_t t = at[0]; // Tc (high four bits) and Th
        const uint8_t* counts = at + 1;
        uint16_t k = 0;
        for (int i = 0; i < 16; ++i)
            k = static_cast<uint16_t>(k + counts[i]);

        HuffmanTable* slot;
        uint16_t capacity;
        if (t < 16) {
            if (t > 1)
                fatal(msg::bad_dc_table_number, t);
            slot = &g_state.dc_huffman_tables[t];
            capacity = 16;
        } else {
            if (t > 17)
                fatal(msg::bad_ac_table_number, t);
            slot = &g_state.ac_huffman_tables[t - 16];
            capacity = 256;
        }
        // A table whose counts claim more symbols than its class holds, or
        // than the segment still has, is malformed: it is refused rather
        // than filled from outside the table or the segment.
        if (k > capacity)
            fatal(msg::too_many_huffman_symbols, k);
        if (k > remaining - 17)
            fatal(msg::dht_too_short, n);

        // Built whole, then stored: a redefinition replaces every entry.
        HuffmanTable table{};
        build_table(counts, at + 17, table);
        *slot = table;

        if (detail >= 3) {
            print(msg::trace_table_id, t);
            print(msg::trace_bits, counts[0], counts[1], counts[2], counts[3], counts[4], counts[5],
                  counts[6], counts[7], counts[8], counts[9], counts[10], counts[11], counts[12], counts[13],
                  counts[14], counts[15]);
        }
        // Whatever remains after the last table (17 bytes or fewer) is ignored.
        if (k + 17 >= remaining)
            break;
        remaining = static_cast<uint16_t>(remaining - (k + 17));
        at += k + 17;
    }
}
