// What a file is when it is not a JPEG file, told by its first bytes, so
// that the English line names the real reason instead of the marker the
// program tripped over. No I/O: the launcher and the web page pass the
// bytes they have.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace host {

// How many leading bytes the recognition looks at.
constexpr size_t signature_bytes = 16;

// True when the bytes begin with a start-of-image marker (FF D8).
bool looks_like_jpeg(std::span<const uint8_t> head);
// "a PNG picture", "a GIF picture", "a WebP picture", "a BMP picture",
// "a TIFF picture", "a PDF document", "a HEIF picture", or "" when the
// bytes are none of these.
std::string other_format(std::span<const uint8_t> head);
// "kirimon: NAME is not a JPEG file (it is a PNG picture)", or without the
// parenthesis when the format is not known ("" for a JPEG file).
std::string not_jpeg_line(std::string_view shown_name, std::span<const uint8_t> head);

} // namespace host
