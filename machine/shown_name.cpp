#include "machine/shown_name.h"

#include <cstdint>

namespace machine {

namespace {

// The character at a place in a name: its length in bytes, and whether a
// terminal takes it for a control: C0 and DEL, C1 written in UTF-8 (U+0080
// to U+009F), and a byte that begins no UTF-8 character (a terminal in
// another encoding may read 0x9B as CSI).
struct Piece {
    size_t length;
    bool control;
};

Piece piece_at(std::string_view name, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(name[k]); };
    const uint8_t c = byte(i);
    if (c < 0x80)
        return {1, c < 0x20 || c == 0x7F};
    const size_t length = c >= 0xC2 && c < 0xE0    ? 2
                          : c >= 0xE0 && c < 0xF0  ? 3
                          : c >= 0xF0 && c <= 0xF4 ? 4
                                                   : 0;
    if (length == 0 || i + length > name.size())
        return {1, true};
    for (size_t k = 1; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return {1, true};
    return {length, c == 0xC2 && byte(i + 1) < 0xA0};
}

void append_escaped(std::string& out, uint8_t c)
{
    switch (c) {
    case '\a':
        out += "\\a";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\v':
        out += "\\v";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\r':
        out += "\\r";
        return;
    default:
        out += '\\';
        out += static_cast<char>('0' + (c >> 6));
        out += static_cast<char>('0' + ((c >> 3) & 7));
        out += static_cast<char>('0' + (c & 7));
    }
}

} // namespace

std::string shown_name(std::string_view name)
{
    bool plain = true;
    for (size_t i = 0; i < name.size() && plain;) {
        const Piece p = piece_at(name, i);
        plain = !p.control;
        i += p.length;
    }
    if (plain)
        return std::string(name);
    std::string out;
    bool quoted = false; // inside '...'
    for (size_t i = 0; i < name.size();) {
        const Piece p = piece_at(name, i);
        if (p.control) {
            if (quoted)
                out += '\'';
            quoted = false;
            out += "$'";
            for (size_t k = 0; k < p.length; ++k)
                append_escaped(out, static_cast<uint8_t>(name[i + k]));
            out += '\'';
        } else {
            if (!quoted)
                out += '\'';
            quoted = true;
            for (size_t k = 0; k < p.length; ++k) {
                if (name[i + k] == '\'')
                    out += "'\\''";
                else
                    out += name[i + k];
            }
        }
        i += p.length;
    }
    if (quoted)
        out += '\'';
    return out;
}

} // namespace machine
