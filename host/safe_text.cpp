/*
 * Turns text into a form that prints without acting on the terminal. One pass takes a UTF-8
 * sequence or a single byte at a time: printable sequences are copied, while control characters
 * and undecodable bytes gather as escapes in a pending run, which is quoted once before the next
 * copied character.
 */
#include "host/safe_text.h"

#include <cstdint>
#include <cstdio>

namespace host {

namespace {

std::string escape_of(uint32_t byte)
{
    switch (byte) {
    case '\a':
        return "\\a";
    case '\b':
        return "\\b";
    case '\t':
        return "\\t";
    case '\n':
        return "\\n";
    case '\v':
        return "\\v";
    case '\f':
        return "\\f";
    case '\r':
        return "\\r";
    default: {
        char text[8];
        // Always three octal digits: 0x1B gives \033 and 0xFF gives \377.
        std::snprintf(text, sizeof text, "\\%03o", static_cast<unsigned>(byte & 0xFF));
        return text;
    }
    }
}

// The length of the UTF-8 sequence at `at`, or 0 when it is not one.
size_t sequence_length(std::string_view text, size_t at)
{
    auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t first = byte(at);
    size_t length = first < 0x80             ? 1
                    : (first & 0xE0) == 0xC0 ? 2
                    : (first & 0xF0) == 0xE0 ? 3
                    : (first & 0xF8) == 0xF0 ? 4
                                             : 0;
    // Rejects a sequence cut off by the end, and leads C0 and C1, which could only spell ASCII in
    // two bytes (C0 9B would be ESC).
    if (length == 0 || at + length > text.size() || (length == 2 && first < 0xC2))
        return 0;
    for (size_t i = 1; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    return length;
}

} // namespace

std::string escaped_for_terminal(std::string_view text)
{
    std::string out;
    std::string pending; // escapes of one run of control bytes
    auto flush = [&] {
        if (!pending.empty())
            out += "$'" + pending + "'";
        pending.clear();
    };
    for (size_t at = 0; at < text.size();) {
        size_t length = sequence_length(text, at);
        uint8_t first = static_cast<uint8_t>(text[at]);
        // U+0080 to U+009F are encoded as C2 80 to C2 9F; length 2 guarantees the second byte
        // exists.
        bool c1 = length == 2 && first == 0xC2 && static_cast<uint8_t>(text[at + 1]) < 0xA0;
        if (length == 0 || first < 0x20 || first == 0x7F || c1) {
            if (c1) {
                pending += escape_of(0xC2) + escape_of(static_cast<uint8_t>(text[at + 1]));
                at += 2;
            } else {
                // Only one byte is consumed, so the next is judged afresh: E2 41 becomes $'\342'A.
                pending += escape_of(first);
                at += 1;
            }
            continue;
        }
        flush();
        out.append(text.substr(at, length));
        at += length;
    }
    // A run that ends the text has no later character to flush it.
    flush();
    return out;
}

} // namespace host
