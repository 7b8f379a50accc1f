// A structure-aware mutator for fuzz_viewer's inputs: three option bytes,
// then a JPEG file. The file is split into its marker segments, standalone
// markers, entropy-coded data and whatever lies between them, and changed
// at that level (lengths, the order and number of segments, the fields of
// the table, frame, scan, restart and line-count segments, markers and
// 0xFF bytes inside entropy data, entropy data of another scan), falling
// back to libFuzzer's own byte-level mutations.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// One piece of a JPEG file, which put back together in order gives the
// file byte for byte.
struct Piece {
    enum class Kind : uint8_t {
        Segment,    // FF, marker, a 16-bit length, then the payload
        Standalone, // FF, marker (SOI, EOI, RSTn, TEM)
        Entropy,    // entropy-coded data (with its stuffed bytes and RSTn)
        Raw,        // bytes that are none of these
    };
    Kind kind = Kind::Raw;
    uint8_t marker = 0;
    uint16_t length = 0; // Segment: the length field as written
    std::string bytes;   // the payload, the data, or the raw bytes
};

std::vector<Piece> split_jpeg(const uint8_t* data, size_t size);
std::string join_jpeg(const std::vector<Piece>& pieces);

// LLVMFuzzerCustomMutator and LLVMFuzzerCustomCrossOver.
size_t mutate_jpeg_input(uint8_t* data, size_t size, size_t max_size, unsigned int seed);
size_t cross_jpeg_inputs(const uint8_t* data1, size_t size1, const uint8_t* data2, size_t size2, uint8_t* out,
                         size_t max_out_size, unsigned int seed);

} // namespace fuzz
