// What a file hands the program. The program decodes only sequential
// Huffman JPEG; a progressive or arithmetic-coded JPEG of 8-bit samples
// holds the same DCT coefficients, which libjpeg-turbo writes again as a
// baseline Huffman file without loss, so the launcher and the web page show
// it through the program's own decoder. Everything here works on bytes in
// memory (no files), so that the page builds the same unit.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// What a file's markers say, up to its frame header.
enum class JpegKind {
    not_jpeg,    // no start-of-image marker
    sequential,  // SOF0 or SOF1: the program's own
    progressive, // SOF2
    arithmetic,  // SOF9 (sequential) or SOF10 (progressive), arithmetic-coded
    other,       // any other frame (lossless, hierarchical), or no frame header found
};

struct JpegHeader {
    JpegKind kind = JpegKind::not_jpeg;
    int frame_marker = 0; // 0xC0..0xCF, 0 when none was found
    int precision = 0;
    int width = 0;
    int height = 0;
    int components = 0;
    int max_h_sampling = 0; // the largest horizontal sampling factor of the frame
    int orientation = 0;    // the EXIF Orientation tag (1..8), 0 when there is none
};

// Reads the markers up to the frame header (never past the buffer).
JpegHeader read_jpeg_header(std::span<const uint8_t> bytes);

struct ReencodeOptions {
    // Apply the EXIF Orientation by a lossless transform (the partial MCU at
    // an edge that the transform cannot move is trimmed).
    bool auto_rotate = false;
};

struct Reencoding {
    JpegHeader header;
    // The bytes are a lossless baseline re-encoding (and/or a transform) of
    // the file's; when false the file goes to the program as it is and
    // `bytes` is empty.
    bool changed = false;
    bool reencoded = false; // progressive or arithmetic written as baseline Huffman
    std::vector<uint8_t> bytes;
    // libjpeg warned while reading the coefficients: the data is cut short
    // or corrupt, and `bytes` hold what could be read.
    bool damaged = false;
    std::string warning; // libjpeg's first warning, in its English
    // The transform applied for the EXIF orientation (1 when none), and the
    // pixels the transform left out at the right and bottom edges of the result.
    int orientation_applied = 1;
    int trimmed_columns = 0;
    int trimmed_rows = 0;
    // Why a file that should have been re-encoded was not (libjpeg's error);
    // the program then meets the file as it is.
    std::string failure;
};

// The bytes to hand the program for a file.
Reencoding reencode_for_program(std::span<const uint8_t> file, const ReencodeOptions& options = {});

// The English note about what the launcher did ("kirimon: photo.jpg is
// progressive; shown from its lossless baseline re-encoding"), or "" when
// the file goes as it is.
std::string reencoding_note(std::string_view shown_name, const Reencoding& result);
// The line for a damaged file ("kirimon: photo.jpg: the file is damaged
// (Premature end of JPEG file); shown as far as it could be read"), or "".
std::string damaged_line(std::string_view shown_name, const Reencoding& result);

} // namespace host
