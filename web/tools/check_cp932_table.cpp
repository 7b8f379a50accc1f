// Checks the browser build's code page 932 tables against the host C
// library's iconv, which the native machine uses: every byte and pair of
// bytes, every code point, and many random byte strings in both directions.
// Prints one line of counts; exits 1 on the first difference.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iconv.h>
#include <optional>
#include <random>
#include <string>

#include "machine/wasm/cp932_table.h"

namespace {

std::optional<std::string> with_iconv(iconv_t cd, const std::string& in)
{
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    char* in_pos = const_cast<char*>(in.data());
    size_t in_left = in.size();
    char buffer[1024];
    while (in_left > 0) {
        char* out_pos = buffer;
        size_t out_left = sizeof buffer;
        size_t r = iconv(cd, &in_pos, &in_left, &out_pos, &out_left);
        out.append(buffer, static_cast<size_t>(out_pos - buffer));
        if (r == static_cast<size_t>(-1) && errno != E2BIG)
            return std::nullopt;
    }
    return out;
}

std::string hex(const std::string& s)
{
    std::string out;
    char b[4];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02X ", c);
        out += b;
    }
    return out;
}

iconv_t to_utf8_cd, from_utf8_cd;
long compared = 0;

void same(const std::string& input, bool decoding)
{
    auto expected = with_iconv(decoding ? to_utf8_cd : from_utf8_cd, input);
    auto got = decoding ? machine::cp932_table::to_utf8(input) : machine::cp932_table::from_utf8(input);
    ++compared;
    if (expected == got)
        return;
    std::printf("cp932 table: %s of [%s] gives %s, iconv %s\n", decoding ? "to_utf8" : "from_utf8",
                hex(input).c_str(), got ? hex(*got).c_str() : "nothing",
                expected ? hex(*expected).c_str() : "nothing");
    std::exit(1);
}

std::string utf8(uint32_t cp)
{
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | cp >> 6);
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | cp >> 12);
        s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | cp >> 18);
        s += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

} // namespace

int main()
{
    to_utf8_cd = iconv_open("UTF-8", "CP932");
    from_utf8_cd = iconv_open("CP932", "UTF-8");
    for (unsigned a = 0; a < 256; ++a) {
        same(std::string(1, static_cast<char>(a)), true);
        same(std::string(1, static_cast<char>(a)), false);
        for (unsigned b = 0; b < 256; ++b) {
            std::string two{static_cast<char>(a), static_cast<char>(b)};
            same(two, true);
            same(two, false);
            same(two + "A", true); // what follows a pair does not change it
        }
    }
    for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        same(utf8(cp), false);
        same("x" + utf8(cp) + "y", false);
    }
    // Surrogates and over-long forms written out as UTF-8 would be.
    same("\xED\xA0\x80", false);
    same("\xC0\xAF", false);
    same("\xE0\x80\xAF", false);
    same("\xF4\x90\x80\x80", false);
    std::mt19937 random(932);
    for (int i = 0; i < 2000000; ++i) {
        std::string s(1 + random() % 8, '\0');
        for (char& c : s) {
            unsigned r = random();
            // Mostly high bytes, where the lead and trail rules live.
            c = static_cast<char>(r % 4 == 0 ? 0x20 + r % 0x60 : 0x80 + (r >> 2) % 0x80);
        }
        same(s, true);
        same(s, false);
    }
    std::printf("cp932 table: %ld conversions equal to iconv's\n", compared);
    return 0;
}
