/*
 * Tells a file's format by comparing its leading bytes with fixed signatures, keeping no state; a
 * head too short for a signature simply does not match it.
 */
#include "host/file_kind.h"

#include <cstring>

namespace host {

namespace {

bool starts(std::span<const uint8_t> head, size_t at, const char* text, size_t length)
{
    // The size test comes first so that memcmp never reads past a short head. The length is passed
    // in because the TIFF signatures contain a zero byte, where strlen would stop.
    return head.size() >= at + length && std::memcmp(head.data() + at, text, length) == 0;
}

} // namespace

bool looks_like_jpeg(std::span<const uint8_t> head)
{
    return head.size() >= 2 && head[0] == 0xFF && head[1] == 0xD8;
}

std::string other_format(std::span<const uint8_t> head)
{
    if (starts(head, 0, "\x89PNG\r\n\x1a\n", 8))
        return "a PNG picture";
    if (starts(head, 0, "GIF87a", 6) || starts(head, 0, "GIF89a", 6))
        return "a GIF picture";
    // Bytes 4 to 7 hold the RIFF size, which varies by file, so they are skipped.
    if (starts(head, 0, "RIFF", 4) && starts(head, 8, "WEBP", 4))
        return "a WebP picture";
    // Two letters could begin plain text, so a whole 14-byte BMP file header is required.
    if (starts(head, 0, "BM", 2) && head.size() >= 14)
        return "a BMP picture";
    if (starts(head, 0, "II*\0", 4) || starts(head, 0, "MM\0*", 4))
        return "a TIFF picture";
    if (starts(head, 0, "%PDF-", 5))
        return "a PDF document";
    // An ISO base media file whose brand is one of HEIF's (AVIF is one too).
    if (starts(head, 4, "ftyp", 4)) {
        for (const char* brand : {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1", "avif"})
            if (starts(head, 8, brand, 4))
                return "a HEIF picture";
    }
    return "";
}

std::string not_jpeg_line(std::string_view shown_name, std::span<const uint8_t> head)
{
    if (looks_like_jpeg(head))
        return "";
    // The view is copied because std::string's + does not take one before C++26.
    std::string line = "kirimon: " + std::string(shown_name) + " is not a JPEG file";
    std::string format = other_format(head);
    if (!format.empty())
        line += " (it is " + format + ")";
    return line;
}

} // namespace host
