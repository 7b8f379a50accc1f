/*
 * Connects the tests to the decoder through g_state: it writes small entropy-coded streams bit by
 * bit, or reads a real file's headers, and puts the tables, frame and scan where the decoder finds
 * them. Hand-made streams go through BitWriter, set_up_frame and feed. Real files go through
 * load_jpeg and then decode_picture, which keeps the input filled with a Feeder while it decodes
 * MCU by MCU; reference_decode gives djpeg's picture to compare with. Decoding alters the shared
 * state, so callers run reset_state and load the headers again before the next decode.
 */
#include "tests/decoder/jpeg_fixture.h"

#include "driver/reset.h"

#include <cstring>
#include <stdexcept>
#include <unistd.h>

#include "decoder/colour.h"
#include "decoder/entropy.h"

namespace fixture {

// The first list counts the codes of length 1 to 16, the second gives their symbols in code order,
// so the counts must add up to the number of symbols: here 1 + 5 + 6 = 12.
const HuffmanDefinition dc_luminance = {{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
                                        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
const HuffmanDefinition dc_chrominance = {{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
                                          {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
// An AC symbol holds the run of zeros in its high four bits and the size of the value in its low
// four; 0x00 ends the block and 0xf0 stands for sixteen zeros.
const HuffmanDefinition ac_luminance = {
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
    {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22,
     0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33,
     0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34,
     0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55,
     0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76,
     0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96,
     0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5,
     0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4,
     0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1,
     0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}};
const HuffmanDefinition ac_chrominance = {
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13,
     0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62,
     0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29,
     0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54,
     0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75,
     0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94,
     0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3,
     0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2,
     0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea,
     0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}};

// Codes are handed out in counting order, with a shift left at each new length. For dc_luminance,
// length 2 gets code 00, then (0 + 1) << 1 = 2 starts length 3, whose five codes are 2 to 6, and 7
// << 1 = 14 starts length 4. code_of must count the same way, or the streams and the tables
// disagree.
void build_table(HuffmanTable& table, const HuffmanDefinition& definition)
{
    table = HuffmanTable{};
    uint16_t code = 0;
    uint16_t k = 0;
    table.shortest_length = 16;
    for (uint16_t length = 1; length <= 16; ++length) {
        uint16_t n = definition.bits[length - 1];
        table.first_index[length] = k;
        table.code_counts[length] = n;
        table.first_code[length] = code;
        // The code's number alone can be the index, without its length: the shift makes the codes
        // of a longer length start above the last shorter one, so no number comes twice. Codes
        // from 1024 up get no entry here; first_code and first_index still lead to their place in
        // symbols.
        for (uint16_t j = 0; j < n; ++j)
            if (code + j < 1024 && k + j < definition.values.size())
                table.symbol_by_code[code + j] = definition.values[k + j];
        code = static_cast<uint16_t>(code + n);
        // The limit is one past the last code of this length. A length without codes has
        // first_code equal to code_limit, an empty range.
        table.code_limit[length] = code;
        k = static_cast<uint16_t>(k + n);
        code = static_cast<uint16_t>(code << 1);
        // 16 doubles as "none found yet", so the first length that has codes wins and a table with
        // nothing shorter keeps 16.
        if (n != 0 && table.shortest_length == 16 && length < 16)
            table.shortest_length = length;
    }
    for (size_t i = 0; i < definition.values.size() && i < 256; ++i)
        table.symbols[i] = definition.values[i];
    table.defined = 0xFFFF;
}

namespace {

struct Code {
    uint16_t code;
    int length;
};

// Repeats build_table's counting until the symbol turns up. Symbol 3 of dc_luminance is the third
// of the length 3 codes 2 to 6, so it gets 4, written 100.
Code code_of(const HuffmanDefinition& definition, uint8_t symbol)
{
    uint16_t code = 0;
    size_t k = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int j = 0; j < definition.bits[length - 1]; ++j, ++k, ++code)
            if (definition.values[k] == symbol)
                return {code, length};
        code = static_cast<uint16_t>(code << 1);
    }
    throw std::runtime_error("symbol not in table");
}

// Number of bits in the magnitude: 0 for 0, 1 for -1, 3 for 5 and for -5.
int size_of(int value)
{
    int magnitude = value < 0 ? -value : value;
    int size = 0;
    while (magnitude != 0) {
        ++size;
        magnitude >>= 1;
    }
    return size;
}

} // namespace

// Writes the low length bits of value, highest first, and ignores the bits above them; dc and ac
// rely on that for negative values. A finished 0xFF byte is followed by 0x00, so that coded data
// can't look like a marker. Length 0 writes nothing.
void BitWriter::bits(uint32_t value, int length)
{
    for (int i = length - 1; i >= 0; --i) {
        pending_ = pending_ << 1 | ((value >> i) & 1);
        if (++pending_bits_ == 8) {
            uint8_t byte = static_cast<uint8_t>(pending_);
            bytes_.push_back(byte);
            if (byte == 0xFF)
                bytes_.push_back(0x00);
            pending_ = 0;
            pending_bits_ = 0;
        }
    }
}

void BitWriter::symbol(const HuffmanDefinition& definition, uint8_t symbol)
{
    Code c = code_of(definition, symbol);
    bits(c.code, c.length);
}

// A negative difference is sent as the low bits of difference - 1: -5 has size 3, and -6 ends in
// 010. The leading 0 marks it as negative, where +5 is sent as 101.
void BitWriter::dc(const HuffmanDefinition& definition, int difference)
{
    int size = size_of(difference);
    symbol(definition, static_cast<uint8_t>(size));
    if (size != 0)
        bits(static_cast<uint32_t>(difference < 0 ? difference - 1 : difference), size);
}

// run must be at most 15 to fit its four bits. Run 2 with value -3 gives symbol 0x22 and the bits
// 00. Run 0 with value 0 gives symbol 0x00 and no further bits, which ends the block.
void BitWriter::ac(const HuffmanDefinition& definition, int run, int value)
{
    int size = size_of(value);
    symbol(definition, static_cast<uint8_t>(run << 4 | size));
    bits(static_cast<uint32_t>(value < 0 ? value - 1 : value), size);
}

// Fills the last byte with ones: a pending 010 becomes 0x5F. Going through bits() means that a
// byte padded to 0xFF still gets its 0x00.
void BitWriter::pad()
{
    while (pending_bits_ != 0)
        bits(1, 1);
}

// These bytes go in without stuffing, so a marker stays a marker; the padding first puts it on a
// byte boundary.
void BitWriter::raw(std::initializer_list<uint8_t> bytes)
{
    pad();
    bytes_.insert(bytes_.end(), bytes);
}

void reset_state()
{
    reset_program();
}

// Takes one (h, v) pair per component. The first component uses Huffman tables 0 and the others
// tables 1, while quantisation table 0 serves them all. Other state, such as the restart interval,
// is left as it was.
void set_up_frame(int width, int height, std::vector<std::pair<int, int>> sampling, uint16_t step)
{
    FrameHeader& f = g_state.frame;
    f.width = static_cast<int16_t>(width);
    f.height = static_cast<int16_t>(height);
    f.component_count = static_cast<uint16_t>(sampling.size());
    f.max_h = f.max_v = 0;
    ScanHeader& s = g_state.scan;
    s.component_count = static_cast<uint8_t>(sampling.size());
    for (size_t i = 0; i < sampling.size(); ++i) {
        f.components[i] = {static_cast<uint16_t>(i + 1), static_cast<uint16_t>(sampling[i].first),
                           static_cast<uint16_t>(sampling[i].second), 0, 0};
        f.max_h = std::max<uint16_t>(f.max_h, f.components[i].h);
        f.max_v = std::max<uint16_t>(f.max_v, f.components[i].v);
        s.components[i] = {static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i == 0 ? 0 : 1),
                           static_cast<uint16_t>(i == 0 ? 0 : 1), static_cast<uint16_t>(i)};
    }
    QuantTable& q = g_state.quant_tables[0];
    q.defined = 0xFFFF;
    // Steps are stored times 16, the scale of the inverse DCT's input; up to 4095 they fit in 16
    // bits.
    for (auto& v : q.values)
        v = static_cast<uint16_t>(step << 4);
    build_table(g_state.dc_huffman_tables[0], dc_luminance);
    build_table(g_state.ac_huffman_tables[0], ac_luminance);
    build_table(g_state.dc_huffman_tables[1], dc_chrominance);
    build_table(g_state.ac_huffman_tables[1], ac_chrominance);
}

// Replaces the whole input, so the old bit reader is cleared too, and begin_entropy_data comes
// last, when the new bytes are in place.
void feed(const std::vector<uint8_t>& bytes)
{
    InputBuffer& in = g_state.input;
    if (bytes.size() > sizeof(in.data))
        throw std::runtime_error("stream too long for the input buffer");
    std::memcpy(in.data, bytes.data(), bytes.size());
    in.position = 0;
    in.bytes_left = static_cast<int16_t>(bytes.size());
    in.file = -1;
    g_state.bits = BitReader{};
    begin_entropy_data();
}

int input_left()
{
    finish_entropy_data();
    return g_state.input.bytes_left;
}

namespace {

// Big-endian, as JPEG stores its numbers: 0x01 0x2C is 300. at() throws past the end.
uint16_t word(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint16_t>(b.at(at) << 8 | b.at(at + 1));
}

} // namespace

// Walks the segments up to the first scan. Tables and headers go into g_state; the returned Jpeg
// holds just the bytes and the bounds of the scan data, so it can't restore that state after a
// reset.
Jpeg load_jpeg(const std::string& path)
{
    std::string text = support::read_file(path);
    Jpeg jpeg;
    jpeg.bytes.assign(text.begin(), text.end());
    const auto& b = jpeg.bytes;
    size_t at = 2;
    for (;;) {
        while (b.at(at) != 0xFF)
            ++at;
        while (b.at(at) == 0xFF)
            ++at;
        uint8_t marker = b.at(at++);
        uint16_t length = word(b, at);
        // The length counts its own two bytes but not the marker, so at + length is where the next
        // segment begins.
        size_t p = at + 2, end = at + length;
        switch (marker) {
        case 0xDB: // DQT
            while (p < end) {
                int precision = b[p] >> 4, id = b[p] & 3;
                ++p;
                QuantTable& q = g_state.quant_tables[id];
                q.defined = 0xFFFF;
                for (int k = 0; k < 64; ++k) {
                    uint16_t step = precision ? word(b, p + 2 * k) : b[p + k];
                    q.values[k] = static_cast<uint16_t>(step << 4);
                }
                p += precision ? 128 : 64;
            }
            break;
        case 0xC4: // DHT
            // One segment may hold several tables, each of 1 + 16 + count bytes: 29 for a table of
            // 12 symbols.
            while (p < end) {
                int t = b[p];
                HuffmanDefinition definition;
                std::memcpy(definition.bits, &b[p + 1], 16);
                size_t count = 0;
                for (int i = 0; i < 16; ++i)
                    count += definition.bits[i];
                definition.values.assign(&b[p + 17], &b[p + 17] + count);
                build_table(t < 16 ? g_state.dc_huffman_tables[t & 1] : g_state.ac_huffman_tables[t & 1],
                            definition);
                p += 17 + count;
            }
            break;
        case 0xDD: // DRI
            g_state.restart_interval = word(b, p);
            g_state.restart_countdown = g_state.restart_interval;
            break;
        case 0xC0:
        case 0xC1: {
            FrameHeader& f = g_state.frame;
            f.height = static_cast<int16_t>(word(b, p + 1));
            f.width = static_cast<int16_t>(word(b, p + 3));
            f.component_count = b[p + 5];
            f.max_h = f.max_v = 0;
            for (int i = 0; i < f.component_count; ++i) {
                ComponentSpec& c = f.components[i];
                c.id = b[p + 6 + 3 * i];
                c.h = b[p + 7 + 3 * i] >> 4;
                c.v = b[p + 7 + 3 * i] & 15;
                c.quant_table = b[p + 8 + 3 * i];
                c.dc_predictor = 0;
                f.max_h = std::max(f.max_h, c.h);
                f.max_v = std::max(f.max_v, c.v);
            }
            break;
        }
        case 0xDA: {
            ScanHeader& s = g_state.scan;
            s.component_count = b[p];
            for (int i = 0; i < s.component_count; ++i) {
                ScanComponent& c = s.components[i];
                c.id = b[p + 1 + 2 * i];
                c.dc_table = b[p + 2 + 2 * i] >> 4;
                c.ac_table = b[p + 2 + 2 * i] & 15;
                // The scan names its components by id, so the frame header must have been read
                // before this.
                for (int j = 0; j < g_state.frame.component_count; ++j)
                    if (g_state.frame.components[j].id == c.id) {
                        c.component_index = static_cast<uint16_t>(j);
                        break;
                    }
            }
            jpeg.scan_data = end;
            size_t q = end;
            // Stuffed FF 00 pairs and restart markers D0 to D7 belong to the scan; any other
            // marker ends it. scan_end is the offset of that marker's 0xFF, the value that
            // consumed() should reach.
            while (q + 1 < b.size() &&
                   !(b[q] == 0xFF && b[q + 1] != 0 && (b[q + 1] < 0xD0 || b[q + 1] > 0xD7)))
                ++q;
            jpeg.scan_end = q;
            return jpeg;
        }
        case 0xC2:
        case 0xC3:
        case 0xC9:
        case 0xCA:
        case 0xCB:
            throw std::runtime_error("not a sequential Huffman file: " + path);
        default:
            break;
        }
        at = end;
    }
}

// base_ is the file offset of in.data[0], and next_ that of the first byte not yet copied in.
Feeder::Feeder(const std::vector<uint8_t>& bytes, size_t offset) : bytes_(bytes), next_(offset), base_(offset)
{
    InputBuffer& in = g_state.input;
    in.position = 0;
    in.bytes_left = 0;
    in.file = -1;
    top_up();
}

// Called before each MCU, it does nothing while more than 8192 bytes wait or when the file is used
// up.
void Feeder::top_up()
{
    InputBuffer& in = g_state.input;
    if (in.bytes_left > 8192 || next_ == bytes_.size())
        return;
    // Unread bytes move to the front, and memmove allows for overlap. base_ must grow by position
    // before position is cleared, or consumed() would lose the bytes already read.
    std::memmove(in.data, in.data + in.position, static_cast<size_t>(in.bytes_left));
    base_ += in.position;
    in.position = 0;
    size_t room = sizeof(in.data) - static_cast<size_t>(in.bytes_left);
    size_t n = std::min(room, bytes_.size() - next_);
    std::memcpy(in.data + in.bytes_left, &bytes_[next_], n);
    next_ += n;
    in.bytes_left = static_cast<int16_t>(in.bytes_left + n);
}

size_t Feeder::consumed() const
{
    return base_ + g_state.input.position;
}

Decoded decode_picture(const Jpeg& jpeg, Pipeline pipeline)
{
    FrameHeader& f = g_state.frame;
    bool grey_frame = f.component_count == 1;
    if (grey_frame) {
        // One component: one block per MCU, as the scan driver sets it up.
        f.components[0].h = f.components[0].v = 1;
        f.max_h = f.max_v = 1;
    }
    int mw = 8 * f.max_h, mh = 8 * f.max_v;
    // Rounds up to whole MCUs, since the converters write complete ones: width 203 with 16-pixel
    // MCUs needs 208.
    int aligned = (f.width + mw - 1) / mw * mw;
    // 32 rows are enough for the tallest MCU, four blocks high. The vectors are local, so the
    // pointers put in g_state.lines hold for this call only.
    std::vector<std::vector<uint8_t>> rows(32, std::vector<uint8_t>(3 * aligned));
    for (int i = 0; i < 32; ++i)
        g_state.lines.rows[i] = rows[i].data();
    g_state.lines.row_count = static_cast<uint16_t>(mh);
    g_state.lines.row_bytes = static_cast<int16_t>(3 * aligned);

    const ComponentSpec& y = f.components[0];
    bool chroma_11 = !grey_frame && f.components[1].h == 1 && f.components[1].v == 1 &&
                     f.components[2].h == 1 && f.components[2].v == 1;
    // These two are the general path. The standard pipeline swaps in a special converter just for
    // 1x1, 2x1 and 2x2 luma with 1x1 chroma, so 4x1 or 1x2 files run convert_mcu in both
    // pipelines.
    void (*convert)(int16_t) = convert_mcu;
    void (*decode)() = decode_mcu;
    if (grey_frame) {
        convert = pipeline == Pipeline::eighth ? convert_block_gray : convert_mcu_gray_full;
    } else if (pipeline == Pipeline::mono) {
        decode = decode_mcu_mono;
        convert = y.h == f.max_h && y.v == f.max_v ? convert_mcu_gray_full : convert_mcu_gray;
    } else if (pipeline == Pipeline::eighth) {
        convert = convert_mcu_eighth;
    } else if (pipeline == Pipeline::standard && chroma_11) {
        if (y.h == 1 && y.v == 1)
            convert = convert_mcu_11;
        else if (y.h == 2 && y.v == 1)
            convert = convert_mcu_21;
        else if (y.h == 2 && y.v == 2)
            convert = convert_mcu_22;
    }
    // Placed after the chain so that grey and colour frames both get the DC decoder.
    if (pipeline == Pipeline::eighth)
        decode = decode_mcu_dc_only;

    Decoded out;
    bool eighth = pipeline == Pipeline::eighth;
    int out_w = eighth ? (f.width + 7) / 8 : f.width;
    int out_h = eighth ? (f.height + 7) / 8 : f.height;
    out.image.width = out_w;
    out.image.height = out_h;
    out.image.rgb.assign(static_cast<size_t>(out_w) * out_h * 3, 0);

    Feeder feeder(jpeg.bytes, jpeg.scan_data);
    begin_entropy_data();
    for (int row = 0; row < f.height; row += mh) {
        for (int col = 0; col < f.width; col += mw) {
            feeder.top_up();
            decode();
            convert(static_cast<int16_t>(col));
        }
        int first = eighth ? row / 8 : row;
        int count = eighth ? f.max_v : mh;
        for (int i = 0; i < count && first + i < out_h; ++i)
            std::memcpy(out.image.at(0, first + i), rows[i].data(), static_cast<size_t>(out_w) * 3);
    }
    finish_entropy_data();
    out.consumed = feeder.consumed();
    return out;
}

// -nosmooth makes djpeg repeat chroma samples instead of interpolating them. The path goes into a
// single-quoted shell argument, so it must not contain a single quote.
support::Image reference_decode(const std::string& path)
{
    std::string ppm = path + ".reference.ppm";
    if (support::shell("djpeg -nosmooth -dct int -ppm -outfile '" + ppm + "' '" + path + "'") != 0)
        throw std::runtime_error("djpeg failed on " + path);
    support::Image image = support::read_pnm(ppm);
    unlink(ppm.c_str());
    return image;
}

} // namespace fixture
