// Driving the block decoder in-process: Huffman tables built from BITS and
// HUFFVAL, entropy-coded streams written bit by bit, real JPEG files parsed
// into the program's records, and whole pictures decoded MCU by MCU.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/program_state.h"
#include "tests/support/support.h"

namespace fixture {

// A table as a DHT segment gives it (T.81 B.2.4.2).
struct HuffmanDefinition {
    uint8_t bits[16];
    std::vector<uint8_t> values;
};
// T.81 K.3.
extern const HuffmanDefinition dc_luminance;
extern const HuffmanDefinition ac_luminance;
extern const HuffmanDefinition dc_chrominance;
extern const HuffmanDefinition ac_chrominance;

// The decoding table that the DHT reader builds from a definition.
void build_table(HuffmanTable& table, const HuffmanDefinition& definition);

// Entropy-coded data written MSB first, with FF 00 stuffing.
class BitWriter {
  public:
    void bits(uint32_t value, int length);
    void symbol(const HuffmanDefinition& definition, uint8_t symbol);
    // A DC difference or an AC coefficient: size category, then the
    // magnitude bits (T.81 F.1.2.1).
    void dc(const HuffmanDefinition& definition, int difference);
    void ac(const HuffmanDefinition& definition, int run, int value);
    void eob(const HuffmanDefinition& definition) { symbol(definition, 0x00); }
    // Fills the last byte with one bits (T.81 F.1.2.3).
    void pad();
    // Raw bytes, as a marker, after padding.
    void raw(std::initializer_list<uint8_t> bytes);
    const std::vector<uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
    uint32_t pending_ = 0;
    int pending_bits_ = 0;
};

// Zeroes every program-wide record.
void reset_state();
// One frame of `components` components sampled as given (h, v per
// component), all with quantisation table 0 holding `step` everywhere,
// and tables 0 (luminance) and 1 (chrominance) from T.81 K.3; scan entry i
// names frame component i and uses tables 0 for i = 0, else 1.
void set_up_frame(int width, int height, std::vector<std::pair<int, int>> sampling, uint16_t step = 1);

// Places `bytes` in the input buffer as if just read from the file, with
// the bit reader empty, and starts the entropy-coded data (so the tables
// must be in place first).
void feed(const std::vector<uint8_t>& bytes);
// Bytes of the input buffer not yet taken by the decoder (after handing
// back what it took ahead of need).
int input_left();

// Keeps the input buffer topped up from `bytes` (from `offset` on), the
// way DOS reads would, so that a decode of any length never runs out of
// buffered bytes; call top_up() between MCUs.
class Feeder {
  public:
    Feeder(const std::vector<uint8_t>& bytes, size_t offset);
    void top_up();
    // Offset in `bytes` of the next byte that the program will take.
    size_t consumed() const;

  private:
    const std::vector<uint8_t>& bytes_;
    size_t next_;
    size_t base_; // offset in `bytes` of input.data[0]
};

// Runs `body` on a machine as the program would run; the exit code of a
// fatal stop (or -1 when `body` returns) and the console text as UTF-8.
struct Outcome {
    int exit_code = -1;
    std::string console;
};
Outcome run_program(const std::function<void()>& body);

// A JPEG file read into the program's records as the parser leaves them
// at the first byte of the scan's data.
struct Jpeg {
    std::vector<uint8_t> bytes;
    size_t scan_data = 0; // offset of the first byte after the SOS segment
    size_t scan_end = 0;  // offset of the first marker after the scan's data (not RSTn)
};
// Parses `path` and fills g_state (tables, frame, scan, restart interval).
Jpeg load_jpeg(const std::string& path);

enum class Pipeline {
    standard, // the converter the scan driver picks for colour modes
    general,  // convert_mcu whatever the sampling
    mono,     // decode_mcu_mono and the grey converters
    eighth,   // decode_mcu_dc_only and the eighth-size converters
};
struct Decoded {
    support::Image image;
    size_t consumed = 0; // bytes of the file taken by the decoder
};
// Decodes the scan of a loaded file with the decoder and converter of
// `pipeline`, topping the input buffer up between MCUs.
Decoded decode_picture(const Jpeg& jpeg, Pipeline pipeline);

// libjpeg's decode with replicated chroma (djpeg -nosmooth), the same
// upsampling as ours; grey pictures come back as RGB.
support::Image reference_decode(const std::string& path);

} // namespace fixture
