/*
 * Converts whole strings between code page 932 and UTF-8 by looking characters up in included
 * tables. Each direction walks its input one character at a time, maps it and appends the result
 * to a new string. The conversion is all or nothing: the first sequence that is malformed, cut off
 * or without a counterpart makes the result nullopt, and the text gathered so far is dropped.
 * Empty input gives an empty string, not nullopt.
 */
#include "machine/wasm/cp932_table.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace machine::cp932_table {

namespace {

// The tables of these pairs must be sorted by `from`, because find() searches them by halving.
struct CodePair {
    uint32_t from;
    uint32_t to;
};

// Marks in the single-byte table.
constexpr uint32_t cp932_no_character = 0xFFFFFFFF;
// Both marks lie far above U+10FFFF, so they cannot be mistaken for a code point in the same
// table.
constexpr uint32_t cp932_lead_byte = 0xFFFFFFFE;
// A code point that glibc drops (converts to no bytes at all).
constexpr uint32_t cp932_no_bytes = 0x10000;

#include "cp932_table_data.inc"

std::optional<uint32_t> find(const CodePair* begin, const CodePair* end, uint32_t from)
{
    const CodePair* at = std::lower_bound(
        begin, end, from, [](const CodePair& pair, uint32_t value) { return pair.from < value; });
    // lower_bound gives the first entry not below `from`, which may be a larger one, so equality
    // has to be checked.
    if (at == end || at->from != from)
        return std::nullopt;
    return at->to;
}

// Does not check `cp`; it relies on the tables to hold valid code points. U+3042 comes out as E3
// 81 82.
void append_utf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// One code point of well-formed UTF-8 at `at` (the shortest form, no
// surrogates, at most U+10FFFF), as glibc's decoder accepts it.
std::optional<uint32_t> next_code_point(std::string_view s, size_t& at)
{
    auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    uint8_t lead = byte(at);
    size_t length;
    uint32_t cp, lowest;
    if (lead < 0x80) {
        ++at;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F, lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F, lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07, lowest = 0x10000;
    } else {
        return std::nullopt;
    }
    if (at + length > s.size())
        return std::nullopt;
    for (size_t i = 1; i < length; ++i) {
        uint8_t b = byte(at + i);
        if ((b & 0xC0) != 0x80)
            return std::nullopt;
        cp = cp << 6 | (b & 0x3F);
    }
    // Catches what the byte patterns let through: E0 80 80 is below `lowest`, ED A0 80 is the
    // surrogate U+D800, and F4 90 80 80 is U+110000.
    if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return std::nullopt;
    at += length;
    return cp;
}

} // namespace

std::optional<std::string> from_utf8(std::string_view utf8)
{
    std::string out;
    for (size_t at = 0; at < utf8.size();) {
        auto cp = next_code_point(utf8, at);
        if (!cp)
            return std::nullopt;
        auto code = find(std::begin(unicode_to_cp932), std::end(unicode_to_cp932), *cp);
        if (!code)
            return std::nullopt;
        // Such a character adds nothing but is no failure. It must be caught before the bytes are
        // written, or 0x10000 would go out as two zero bytes.
        if (*code == cp932_no_bytes)
            continue;
        // Codes up to 0xFF take one byte, larger ones two with the high byte first: 0x82A0 gives
        // 82 A0.
        if (*code > 0xFF)
            out += static_cast<char>(*code >> 8);
        out += static_cast<char>(*code & 0xFF);
    }
    return out;
}

std::optional<std::string> to_utf8(std::string_view cp932)
{
    std::string out;
    for (size_t at = 0; at < cp932.size();) {
        // char may be signed, so without the cast a byte from 0x80 up could become a wrong index.
        uint8_t lead = static_cast<uint8_t>(cp932[at]);
        uint32_t cp = cp932_single[lead];
        if (cp == cp932_no_character)
            return std::nullopt;
        if (cp == cp932_lead_byte) {
            if (at + 1 >= cp932.size())
                return std::nullopt;
            // Builds the table's key from both bytes, 82 A0 giving 0x82A0; the second cast keeps a
            // negative char from setting the upper bits.
            uint32_t code = static_cast<uint32_t>(lead) << 8 | static_cast<uint8_t>(cp932[at + 1]);
            auto found = find(std::begin(cp932_pairs), std::end(cp932_pairs), code);
            if (!found)
                return std::nullopt;
            cp = *found;
            at += 2;
        } else {
            ++at;
        }
        append_utf8(out, cp);
    }
    return out;
}

} // namespace machine::cp932_table
