#include "decoder/quant_tables.h"

#include "core/byte_input.h"
#include "core/console.h"
#include "core/messages.h"
#include "core/program_state.h"

// T.81 figure A.6, read the other way round: for each position of the block
// in row-major order, its place in the zigzag sequence.
const uint8_t NATURAL_TO_ZIGZAG[64] = {
    0,  1,  5,  6,  14, 15, 27, 28, //
    2,  4,  7,  13, 16, 26, 29, 42, //
    3,  8,  12, 17, 25, 30, 41, 43, //
    9,  11, 18, 24, 31, 40, 44, 53, //
    10, 19, 23, 32, 39, 45, 52, 54, //
    20, 22, 33, 38, 46, 51, 55, 60, //
    21, 34, 37, 47, 50, 56, 59, 61, //
    35, 36, 48, 49, 57, 58, 62, 63,
};

namespace {

// The table in natural order, eight numbers a row: the step sizes as the
// segment gave them (a 16-bit step reads back as a signed word over 16).
void report_table(const QuantTable& table)
{
    for (int row = 0; row < 8; ++row) {
        int16_t step[8];
        for (int column = 0; column < 8; ++column)
            step[column] = static_cast<int16_t>(
                static_cast<int16_t>(table.values[NATURAL_TO_ZIGZAG[row * 8 + column]]) / 16);
        print(msg::trace_quant_row, step[0], step[1], step[2], step[3], step[4], step[5], step[6], step[7]);
    }
}

} // namespace

void read_quant_tables()
{
    uint16_t n = static_cast<uint16_t>(read_word() - 2);
    if (n > 4096)
        fatal(msg::dqt_too_long, n);
    read_segment(static_cast<int16_t>(n));
    const int16_t detail = g_state.settings.detail_level;
    if (detail >= 2)
        print(msg::trace_dqt, n);

    const uint8_t* at = g_state.segment.data;
    uint16_t remaining = n;
    while (remaining > 64) {
        const uint16_t precision = at[0] >> 4; // Pq
        const uint16_t id = at[0] & 15;        // Tq
        if (id > 3)
            fatal(msg::bad_quant_table_number, id);
        QuantTable& table = g_state.quant_tables[id];
        // Step sizes are kept times 16, so that dequantised coefficients
        // carry four fraction bits into the inverse DCT.
        if (precision == 0) {
            for (int k = 0; k < 64; ++k)
                table.values[k] = static_cast<uint16_t>(at[1 + k] << 4);
            at += 65;
            remaining = remaining <= 65 ? 0 : static_cast<uint16_t>(remaining - 65);
        } else if (precision == 1) {
            // A 16-bit table cut short by the segment's end is refused
            // rather than completed from outside the segment.
            if (remaining < 129)
                fatal(msg::dqt_too_short, n);
            for (int k = 0; k < 64; ++k)
                table.values[k] = static_cast<uint16_t>(word_at(at + 1 + 2 * k) << 4);
            at += 129;
            remaining = static_cast<uint16_t>(remaining - 129);
        } else {
            fatal(msg::bad_quant_precision, precision);
        }
        table.defined = 0xFFFF;
        if (detail >= 3) {
            print(msg::trace_quant_header, id, (precision + 1) * 8);
            report_table(table);
        }
    }
}
