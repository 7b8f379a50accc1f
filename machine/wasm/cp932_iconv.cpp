#include "machine/wasm/cp932_iconv.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <strings.h>

namespace machine::cp932_iconv {

namespace {

struct CodePair {
    uint32_t from;
    uint32_t to;
};
// Most pairs fit 16 bits a side, which halves what the page downloads.
struct CodePair16 {
    uint16_t from;
    uint16_t to;
};

// Marks in the single-byte table.
constexpr uint32_t cp932_no_character = 0xFFFFFFFF;
constexpr uint32_t cp932_lead_byte = 0xFFFFFFFE;
// A code point that glibc drops (converts to no bytes at all), as the
// tables mark it: above the Basic Multilingual Plane and within it.
constexpr uint32_t cp932_no_bytes = 0x10000;
constexpr uint16_t cp932_no_bytes16 = 0xFFFF;

#include "cp932_table_data.inc"

template <typename Pair> bool find(const Pair* begin, const Pair* end, uint32_t from, uint32_t& to)
{
    const Pair* at = std::lower_bound(begin, end, from,
                                      [](const Pair& pair, uint32_t value) { return pair.from < value; });
    if (at == end || at->from != from)
        return false;
    to = at->to;
    return true;
}

// What converting the character at the start of the input gives. Like
// glibc, which reads the input into code points and then writes those, a
// byte sequence that is no character (or is cut off) is reported before a
// full output, and a character that the output's code lacks only when the
// output has room for a byte.
enum class Step { converted, invalid, incomplete, unconvertible };

struct Character {
    Step step = Step::invalid;
    size_t consumed = 0;
    uint8_t bytes[4] = {};
    size_t length = 0;
};

void put_utf8(Character& c, uint32_t cp)
{
    if (cp < 0x80) {
        c.bytes[c.length++] = static_cast<uint8_t>(cp);
    } else if (cp < 0x800) {
        c.bytes[c.length++] = static_cast<uint8_t>(0xC0 | cp >> 6);
        c.bytes[c.length++] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        c.bytes[c.length++] = static_cast<uint8_t>(0xE0 | cp >> 12);
        c.bytes[c.length++] = static_cast<uint8_t>(0x80 | (cp >> 6 & 0x3F));
        c.bytes[c.length++] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    } else {
        c.bytes[c.length++] = static_cast<uint8_t>(0xF0 | cp >> 18);
        c.bytes[c.length++] = static_cast<uint8_t>(0x80 | (cp >> 12 & 0x3F));
        c.bytes[c.length++] = static_cast<uint8_t>(0x80 | (cp >> 6 & 0x3F));
        c.bytes[c.length++] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    }
}

Character from_cp932(const uint8_t* in, size_t left)
{
    Character c;
    uint32_t cp = cp932_single[in[0]];
    if (cp == cp932_no_character)
        return c;
    if (cp == cp932_lead_byte) {
        if (left < 2) {
            c.step = Step::incomplete;
            return c;
        }
        if (!find(std::begin(cp932_pairs), std::end(cp932_pairs), static_cast<uint32_t>(in[0]) << 8 | in[1],
                  cp))
            return c;
        c.consumed = 2;
    } else {
        c.consumed = 1;
    }
    c.step = Step::converted;
    put_utf8(c, cp);
    return c;
}

// UTF-8 as glibc's decoder takes it: a sequence is as long as its first
// byte says (up to six bytes), one cut off by the end with nothing but
// continuation bytes so far is incomplete, and a whole one is a character
// in its shortest form, outside the surrogates.
Character from_utf8(const uint8_t* in, size_t left)
{
    Character c;
    uint8_t lead = in[0];
    size_t length = lead < 0x80                    ? 1
                    : lead >= 0xC2 && lead <= 0xDF ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF7 ? 4
                    : lead >= 0xF8 && lead <= 0xFB ? 5
                    : lead >= 0xFC && lead <= 0xFD ? 6
                                                   : 0;
    if (length == 0)
        return c;
    for (size_t i = 1; i < length; ++i) {
        if (i >= left) {
            c.step = Step::incomplete;
            return c;
        }
        if ((in[i] & 0xC0) != 0x80)
            return c;
    }
    constexpr uint32_t lowest[] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
    uint32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i)
        cp = cp << 6 | (in[i] & 0x3F);
    // Over-long forms and surrogates are no characters; one beyond U+10FFFF
    // is read and then has no code, as glibc does it.
    if (cp < lowest[length] || (cp >= 0xD800 && cp <= 0xDFFF))
        return c;
    c.consumed = length;
    uint32_t code;
    bool found = cp <= 0xFFFF
                     ? find(std::begin(unicode_to_cp932), std::end(unicode_to_cp932), cp, code)
                     : find(std::begin(unicode_to_cp932_above), std::end(unicode_to_cp932_above), cp, code);
    if (!found) {
        c.step = Step::unconvertible;
        return c;
    }
    if (cp <= 0xFFFF && code == cp932_no_bytes16)
        code = cp932_no_bytes;
    c.step = Step::converted;
    if (code != cp932_no_bytes) {
        if (code > 0xFF)
            c.bytes[c.length++] = static_cast<uint8_t>(code >> 8);
        c.bytes[c.length++] = static_cast<uint8_t>(code & 0xFF);
    }
    return c;
}

bool named(const char* name, const char* a, const char* b)
{
    return strcasecmp(name, a) == 0 || strcasecmp(name, b) == 0;
}

bool utf8(const char* name)
{
    return named(name, "UTF-8", "UTF8");
}

bool cp932(const char* name)
{
    return named(name, "CP932", "WINDOWS-31J");
}

} // namespace

struct Converter {
    bool to_utf8;
};

namespace {
Converter to_utf8_converter{true};
Converter from_utf8_converter{false};
} // namespace

Converter* open(const char* to, const char* from)
{
    if (utf8(to) && cp932(from))
        return &to_utf8_converter;
    if (cp932(to) && utf8(from))
        return &from_utf8_converter;
    return nullptr;
}

size_t convert(Converter* converter, char** in, size_t* in_left, char** out, size_t* out_left)
{
    if (!in || !*in)
        return 0;
    while (*in_left > 0) {
        const uint8_t* at = reinterpret_cast<const uint8_t*>(*in);
        Character c = converter->to_utf8 ? from_cp932(at, *in_left) : from_utf8(at, *in_left);
        if (c.step == Step::invalid || c.step == Step::incomplete) {
            errno = c.step == Step::incomplete ? EINVAL : EILSEQ;
            return static_cast<size_t>(-1);
        }
        if (*out_left == 0) {
            errno = E2BIG;
            return static_cast<size_t>(-1);
        }
        if (c.step == Step::unconvertible) {
            errno = EILSEQ;
            return static_cast<size_t>(-1);
        }
        if (c.length > *out_left) {
            errno = E2BIG;
            return static_cast<size_t>(-1);
        }
        std::memcpy(*out, c.bytes, c.length);
        *out += c.length;
        *out_left -= c.length;
        *in += c.consumed;
        *in_left -= c.consumed;
    }
    return 0;
}

void close(Converter*) {}

} // namespace machine::cp932_iconv

#if defined(__EMSCRIPTEN__)
#include <iconv.h>

// The C library's iconv, wrapped at link time (-Wl,--wrap=iconv_open and so
// on). The viewer converts only between code page 932 and UTF-8, so the
// wrapper refuses every other pair rather than hand it on: the C library's
// own converter, with its tables for a dozen other codes, would more than
// double the data the page downloads.
extern "C" {

namespace {
machine::cp932_iconv::Converter* ours(iconv_t cd)
{
    auto* c = static_cast<machine::cp932_iconv::Converter*>(cd);
    return c == machine::cp932_iconv::open("UTF-8", "CP932") ||
                   c == machine::cp932_iconv::open("CP932", "UTF-8")
               ? c
               : nullptr;
}
} // namespace

iconv_t __wrap_iconv_open(const char* to, const char* from)
{
    if (auto* c = machine::cp932_iconv::open(to, from))
        return c;
    errno = EINVAL;
    return reinterpret_cast<iconv_t>(-1);
}

size_t __wrap_iconv(iconv_t cd, char** in, size_t* in_left, char** out, size_t* out_left)
{
    if (auto* c = ours(cd))
        return machine::cp932_iconv::convert(c, in, in_left, out, out_left);
    errno = EBADF;
    return static_cast<size_t>(-1);
}

int __wrap_iconv_close(iconv_t cd)
{
    if (auto* c = ours(cd)) {
        machine::cp932_iconv::close(c);
        return 0;
    }
    errno = EBADF;
    return -1;
}
}
#endif
