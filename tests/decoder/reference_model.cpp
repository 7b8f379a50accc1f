/*
 * Turns entropy-coded bytes into blocks of samples, one MCU per call. Bytes pass through
 * read_data_byte, which removes the stuffing, into a small bit buffer; huffman_decode and receive
 * draw codes and magnitude bits from it, and decode_block dequantises, zero-fills and transforms.
 * The three MCU routines share the restart count, the predictors and the bit buffer, so a call
 * goes on where the last one stopped. Tables, frame and scan come from g_state and must be in
 * place first. A Stop thrown midway leaves the MCU partly written.
 */
#include "tests/decoder/reference_model.h"

#include <cstdio>

namespace model {

namespace {

// mask[n] keeps the low n bits; n runs from 0 to 16, hence 17 entries.
const uint16_t mask[17] = {0,   1,    3,    7,    15,   31,    63,    127,  255,
                           511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};
// Position in coding order to row-major index: entry 2 is 8, the first column of the second row.
const uint8_t zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                            12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                            35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                            58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Magnitude bits to a signed value: the lower half of the range stands for negatives. With s = 3,
// x = 5 stays 5, while x = 2 is below 4 and gives 2 + 1 - 8 = -5. Size 16 is not shifted down,
// just reinterpreted as 16 bits.
int16_t extend(uint16_t x, uint16_t s)
{
    if (s == 0)
        return 0;
    if (s < 16 && x < (1u << (s - 1)))
        return static_cast<int16_t>(x + 1 - (1 << s));
    return static_cast<int16_t>(x);
}

std::string hex_message(const char* format, int value)
{
    char text[128];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

} // namespace

uint8_t Decoder::read_byte()
{
    if (position >= bytes.size())
        throw Stop{3, "ＪＰＥＧファイルの読み込み中にエラーが発生しました。\n"};
    return bytes[position++];
}

uint8_t Decoder::read_data_byte()
{
    uint8_t b = read_byte();
    // FF 00 yields one data byte FF. FF before anything else, a second FF included, ends the
    // decode, with both bytes already taken.
    if (b == 0xFF) {
        uint8_t next = read_byte();
        if (next != 0)
            throw Stop{3, hex_message("データ中にマーカー(%X)が現れました。\n", next)};
    }
    return b;
}

uint16_t Decoder::get_bits(uint16_t n)
{
    // Reached from receive with fewer than n bits held, so one or two bytes are enough and at most
    // 7 bits stay over. With 3 held and n = 12, one byte gives 11, a second gives 19, and 7
    // remain.
    uint32_t held = bit_buffer;
    uint16_t count = bit_count;
    held = held << 8 | read_data_byte();
    count += 8;
    if (count < n) {
        held = held << 8 | read_data_byte();
        count += 8;
    }
    bit_count = static_cast<uint16_t>(count - n);
    // Bits already handed out stay in the buffer above bit_count; the masks here and in receive
    // hide them.
    bit_buffer = static_cast<uint16_t>(held);
    return static_cast<uint16_t>((held >> bit_count) & mask[n]);
}

uint16_t Decoder::receive(uint16_t n)
{
    // For n = 0 this branch is taken and returns 0 without reading a byte, which a zero size
    // category relies on.
    if (bit_count >= n) {
        bit_count = static_cast<uint16_t>(bit_count - n);
        return static_cast<uint16_t>((bit_buffer >> bit_count) & mask[n]);
    }
    return get_bits(n);
}

uint16_t Decoder::huffman_decode(const HuffmanTable& table)
{
    uint16_t length = table.shortest_length;
    uint16_t code = receive(length);
    // code_limit is exclusive: a code at or above it is longer than `length`, so one more bit is
    // appended and the next length tried.
    while (code >= table.code_limit[length]) {
        if (length >= 16)
            return 0; // no code within 16 bits
        code = static_cast<uint16_t>(code << 1 | receive(1));
        ++length;
    }
    // The lookup goes by value alone, whatever the length, so it needs codes of different lengths
    // to differ in value. Larger codes are found by their distance from the first code of their
    // length.
    if (code < 1024)
        return table.symbol_by_code[code];
    return table.symbols[(table.first_index[length] + code - table.first_code[length]) & 0xFF];
}

void Decoder::restart_check()
{
    if (restart_interval == 0)
        return;
    // The count is tested before it is lowered, so the marker is read at the start of the MCU that
    // follows a full interval. A caller must begin with the countdown at the interval; with 0 a
    // marker would be expected before the first MCU.
    if (restart_countdown == 0)
        process_restart();
    --restart_countdown;
}

void Decoder::process_restart()
{
    uint8_t b = read_byte();
    // Raw reads, since read_data_byte would stop at the very marker sought here. Bytes before the
    // FF are dropped, and repeated FFs count as fill.
    while (b != 0xFF)
        b = read_byte();
    while (b == 0xFF)
        b = read_byte();
    if (b < 0xD0 || b > 0xD7)
        throw Stop{3, hex_message("データ中に予期しないマーカー(%X)が現れました。\n", b)};
    if (detail_level >= 5)
        console += "RST" + std::to_string(b - 0xD0) + ": ";
    restart_countdown = restart_interval;
    // The bits left over are padding from before the marker, and prediction starts again from zero
    // after it.
    bit_count = 0;
    for (auto& p : predictors)
        p = 0;
}

void Decoder::decode_block(int16_t* block, int component, const HuffmanTable& dc, const HuffmanTable& ac,
                           const QuantTable& quant)
{
    uint16_t s = huffman_decode(dc);
    // A category above 16 is taken as 0: no bits are read and the predictor stays as it was.
    if (s > 16)
        s = 0;
    predictors[component] = static_cast<int16_t>(predictors[component] + extend(receive(s), s));
    block[0] = static_cast<int16_t>(predictors[component] * quant.values[0]);
    int k = 1;
    // k is the next position in coding order. The block still holds the previous MCU's samples, so
    // each position passed over has to be zeroed.
    for (;;) {
        if (k > 63) {
            idct_block(block);
            return;
        }
        uint16_t rs = huffman_decode(ac);
        int size = rs & 15, run = rs >> 4;
        if (size != 0) {
            // Stopping at 63 leaves room for the coefficient: at k = 60 with a run of 10,
            // positions 60 to 62 are zeroed and the value goes to 63.
            for (int i = 0; i < run && k < 63; ++i)
                block[zigzag[k++]] = 0;
            // A run past the end puts the coefficient at the last position.
            int16_t value = extend(receive(static_cast<uint16_t>(size)), static_cast<uint16_t>(size));
            // The quantisation table is indexed in coding order, the block in row-major order.
            block[zigzag[k]] = static_cast<int16_t>(value * quant.values[k]);
            ++k;
        } else if (run == 15) {
            for (int i = 0; i < 16 && k < 64; ++i)
                block[zigzag[k++]] = 0;
            k = k < 64 ? k : 64;
        } else {
            // Size 0 with a run below 15 ends the block, not just the code 00.
            break;
        }
    }
    // This shortcut is part of the exact result, not equal to the transform: a DC of 8 gives 1
    // here, whereas two passes of idct_row would give 2 and then 0.
    if (k == 1) {
        for (int i = 1; i < 64; ++i)
            block[i] = static_cast<int16_t>(block[0] >> 3);
        block[0] = static_cast<int16_t>(block[0] >> 3);
    } else if (k == 2) {
        int16_t scratch[64] = {};
        scratch[0] = block[0];
        scratch[1] = block[1];
        idct_block(scratch);
        for (int i = 0; i < 64; ++i)
            block[i] = scratch[i];
    } else {
        for (int i = k; i < 64; ++i)
            block[zigzag[i]] = 0;
        idct_block(block);
    }
}

void Decoder::skip_ac(const HuffmanTable& ac)
{
    // Follows the same codes as decode_block, so that the bit position afterwards is the same, but
    // keeps no values.
    int k = 1;
    while (k < 64) {
        uint16_t rs = huffman_decode(ac);
        int size = rs & 15, run = rs >> 4;
        if (size == 0) {
            if (run != 15)
                return;
            k += 16;
        } else {
            k += run;
            receive(static_cast<uint16_t>(size));
            ++k;
        }
    }
}

void Decoder::decode_mcu()
{
    restart_check();
    const FrameHeader& f = g_state.frame;
    for (int i = 0; i < f.component_count; ++i) {
        const ScanComponent& e = g_state.scan.components[i];
        int c = e.component_index & 3;
        const ComponentSpec& definition = f.components[c];
        // Blocks arrive row by row but are stored by column: for 2x2 sampling the slots filled are
        // 0, 4, 1, 5. Storage goes by scan entry i, prediction by frame component c.
        for (int v = 0; v < definition.v; ++v)
            for (int h = 0; h < definition.h; ++h)
                decode_block(blocks[i][4 * h + v], c, g_state.dc_huffman_tables[e.dc_table & 1],
                             g_state.ac_huffman_tables[e.ac_table & 1],
                             g_state.quant_tables[definition.quant_table & 3]);
    }
}

void Decoder::decode_mcu_mono()
{
    restart_check();
    const FrameHeader& f = g_state.frame;
    for (int i = 0; i < f.component_count; ++i) {
        const ScanComponent& e = g_state.scan.components[i];
        int c = e.component_index & 3;
        const ComponentSpec& definition = f.components[c];
        const HuffmanTable& dc = g_state.dc_huffman_tables[e.dc_table & 1];
        const HuffmanTable& ac = g_state.ac_huffman_tables[e.ac_table & 1];
        for (int v = 0; v < definition.v; ++v)
            for (int h = 0; h < definition.h; ++h) {
                if (i == 0) {
                    decode_block(blocks[0][4 * h + v], c, dc, ac,
                                 g_state.quant_tables[definition.quant_table & 3]);
                    continue;
                }
                // Chroma DC bits are read to move on in the stream; those predictors are not
                // updated.
                uint16_t s = huffman_decode(dc);
                receive(s > 16 ? 0 : s);
                skip_ac(ac);
            }
    }
}

void Decoder::decode_mcu_dc_only()
{
    restart_check();
    const FrameHeader& f = g_state.frame;
    for (int i = 0; i < f.component_count; ++i) {
        const ScanComponent& e = g_state.scan.components[i];
        int c = e.component_index & 3;
        const ComponentSpec& definition = f.components[c];
        const QuantTable& quant = g_state.quant_tables[definition.quant_table & 3];
        for (int v = 0; v < definition.v; ++v)
            for (int h = 0; h < definition.h; ++h) {
                uint16_t s = huffman_decode(g_state.dc_huffman_tables[e.dc_table & 1]);
                if (s > 16)
                    s = 0;
                predictors[c] = static_cast<int16_t>(predictors[c] + extend(receive(s), s));
                // Division truncates towards zero, unlike the shift in decode_block: -9 gives -1
                // here and -2 there.
                blocks[i][4 * h + v][0] =
                    static_cast<int16_t>(static_cast<int16_t>(predictors[c] * quant.values[0]) / 8);
                skip_ac(g_state.ac_huffman_tables[e.ac_table & 1]);
            }
    }
}

namespace {

// High word of a 16 by 16 bit product. The shift rounds down, so small negatives stay at -1
// instead of reaching 0.
int16_t p16(int16_t a, int k)
{
    return static_cast<int16_t>((a * k) >> 16);
}
int16_t p15(int16_t a, int k)
{
    return static_cast<int16_t>((a * k) >> 15);
}
int16_t p14(int16_t a, int k)
{
    return static_cast<int16_t>((a * k) >> 14);
}
// Wraps a sum to 16 bits; idct_row applies it after each addition, so overflow wraps at the same
// steps every time.
int16_t w(int v)
{
    return static_cast<int16_t>(v);
}

} // namespace

void idct_row(int16_t* x, int stride)
{
    int16_t v[8];
    for (int i = 0; i < 8; ++i)
        v[i] = x[i * stride];
    int16_t t0, t1, t2, t3, b0, b1, b2, b3;
    // The highest non-zero input picks the branch, and the branches round differently. For v[2] =
    // 3 the first adds two products that are both 0, the second has 3 * 30274 >> 16 = 1. Merging
    // them would change output.
    if (v[5] != 0 || v[6] != 0 || v[7] != 0) {
        int16_t p = w(p16(v[0], 23170) + p16(v[4], 23170)), q = w(p16(v[0], 23170) - p16(v[4], 23170));
        int16_t z = p16(w(v[2] + v[6]), 12540);
        int16_t e2 = w(z + p16(v[2], 17734)), e6 = w(z - p15(v[6], 21407));
        t0 = w(p + e2);
        t3 = w(p - e2);
        t1 = w(q + e6);
        t2 = w(q - e6);
        int16_t w7 = p16(v[7], 6920), w5 = p15(v[5], 23786), w3 = p14(v[3], 17799), w1 = p15(v[1], 17393);
        int16_t za = p16(w(v[7] + v[1]), -20853), zb = p15(w(v[5] + v[3]), -29692);
        int16_t z5 = p16(w(w(v[7] + v[3]) + w(v[5] + v[1])), 27246);
        int16_t zc = w(p15(w(v[7] + v[3]), -22725) + z5), zd = w(p16(w(v[5] + v[1]), -9041) + z5);
        b3 = w(w7 + za + zc);
        b2 = w(w5 + zb + zd);
        b1 = w(w3 + zb + zc);
        b0 = w(w1 + za + zd);
    } else if (v[4] != 0 || v[3] != 0) {
        int16_t p = w(p16(v[0], 23170) + p16(v[4], 23170)), q = w(p16(v[0], 23170) - p16(v[4], 23170));
        t0 = w(p + p16(v[2], 30274));
        t3 = w(p - p16(v[2], 30274));
        t1 = w(q + p16(v[2], 12540));
        t2 = w(q - p16(v[2], 12540));
        b0 = w(p16(v[1], 32138) + p16(v[3], 27246));
        b1 = w(p16(v[1], 27246) - p16(v[3], 6393));
        b2 = w(p16(v[1], 18205) - p16(v[3], 32138));
        b3 = w(p16(v[1], 6393) - p16(v[3], 18205));
    } else if (v[2] != 0 || v[1] != 0) {
        int16_t e = p16(v[0], 23170);
        t0 = w(e + p16(v[2], 30274));
        t3 = w(e - p16(v[2], 30274));
        t1 = w(e + p16(v[2], 12540));
        t2 = w(e - p16(v[2], 12540));
        b0 = p16(v[1], 32138);
        b1 = p16(v[1], 27246);
        b2 = p16(v[1], 18205);
        b3 = p16(v[1], 6393);
    } else {
        // 23170 / 65536 is about 0.354, so the two passes together scale a lone DC by about one
        // eighth.
        for (int i = 0; i < 8; ++i)
            x[i * stride] = p16(v[0], 23170);
        return;
    }
    // Outputs i and 7 - i share a pair: the sum goes to the first half, the difference to the
    // mirrored place.
    int16_t y[8] = {w(t0 + b0), w(t1 + b1), w(t2 + b2), w(t3 + b3),
                    w(t3 - b3), w(t2 - b2), w(t1 - b1), w(t0 - b0)};
    for (int i = 0; i < 8; ++i)
        x[i * stride] = y[i];
}

void idct_block(int16_t* block)
{
    // Rows come first, and their truncated results feed the columns; the other order would round
    // differently.
    for (int r = 0; r < 8; ++r)
        idct_row(block + 8 * r, 1);
    for (int c = 0; c < 8; ++c)
        idct_row(block + c, 8);
}

} // namespace model
