// Checks the browser build's code page 932 iconv (machine/wasm/cp932_iconv)
// against the host C library's iconv, which the native build uses: every
// byte and pair of bytes, every code point, and many random byte strings in
// both directions, through the same loop the program's console and the
// machine's DOS run (stop at a byte that does not convert, go on after it;
// output buffers of every small size). Prints one line; exits 1 at the
// first difference.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iconv.h>
#include <random>
#include <string>

#include "machine/wasm/cp932_iconv.h"
#include "utf8.h"

namespace {

using machine::cp932_iconv::Converter;

// What a run over `input` did: the output, and for every stop the input
// position, the errno and the output so far.
std::string trace(iconv_t glibc, Converter* ours, const std::string& input, size_t buffer_size)
{
    std::string log;
    if (glibc)
        iconv(glibc, nullptr, nullptr, nullptr, nullptr);
    else
        machine::cp932_iconv::convert(ours, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(input.data());
    size_t in_left = input.size();
    std::string out;
    while (in_left > 0) {
        char buffer[16];
        char* out_pos = buffer;
        size_t out_left = buffer_size;
        errno = 0;
        size_t r = glibc ? iconv(glibc, &in, &in_left, &out_pos, &out_left)
                         : machine::cp932_iconv::convert(ours, &in, &in_left, &out_pos, &out_left);
        out.append(buffer, static_cast<size_t>(out_pos - buffer));
        if (r != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG && out_pos == buffer) {
            log += "no room; ";
            break; // the next character needs more than the buffer holds
        }
        log += "stop at " + std::to_string(input.size() - in_left) + " errno " + std::to_string(errno) + "; ";
        if (errno != E2BIG) {
            out += '?'; // the program's console goes on after the byte
            ++in;
            --in_left;
        }
    }
    return log + "out " + out;
}

iconv_t glibc_to_utf8, glibc_from_utf8;
Converter *ours_to_utf8, *ours_from_utf8;
long compared = 0;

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

void same(const std::string& input, bool to_utf8, size_t buffer_size = 16)
{
    std::string expected = trace(to_utf8 ? glibc_to_utf8 : glibc_from_utf8, nullptr, input, buffer_size);
    std::string got = trace(nullptr, to_utf8 ? ours_to_utf8 : ours_from_utf8, input, buffer_size);
    ++compared;
    if (expected == got)
        return;
    std::printf("cp932 iconv: %s of [%s] (buffer %zu):\n  ours  %s\n  glibc %s\n",
                to_utf8 ? "CP932 to UTF-8" : "UTF-8 to CP932", hex(input).c_str(), buffer_size,
                hex(got).c_str(), hex(expected).c_str());
    std::exit(1);
}

} // namespace

int main()
{
    glibc_to_utf8 = iconv_open("UTF-8", "CP932");
    glibc_from_utf8 = iconv_open("CP932", "UTF-8");
    ours_to_utf8 = machine::cp932_iconv::open("UTF-8", "CP932");
    ours_from_utf8 = machine::cp932_iconv::open("CP932", "UTF-8");
    if (glibc_to_utf8 == reinterpret_cast<iconv_t>(-1) || glibc_from_utf8 == reinterpret_cast<iconv_t>(-1) ||
        !ours_to_utf8 || !ours_from_utf8 || machine::cp932_iconv::open("UTF-8", "ISO-8859-1")) {
        std::printf("cp932 iconv: the converters do not open as they should\n");
        return 1;
    }
    for (unsigned a = 0; a < 256; ++a) {
        for (bool to_utf8 : {true, false}) {
            same(std::string(1, static_cast<char>(a)), to_utf8);
            for (unsigned b = 0; b < 256; ++b) {
                std::string two{static_cast<char>(a), static_cast<char>(b)};
                same(two, to_utf8);
                same(two + "A", to_utf8);
            }
        }
    }
    for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        std::string s = utf8(cp);
        same(s, false);
        same("x" + s + "y", false, 2);
        same("x" + s, false, 1);                    // the output full before the character
        for (size_t cut = 1; cut < s.size(); ++cut) // cut off at the end, and in the middle
            same("x" + s.substr(0, cut), false), same(s.substr(0, cut) + "x", false);
    }
    // Surrogates, over-long forms, sequences beyond U+10FFFF and language
    // tags, also cut off and behind a full output.
    for (std::string s :
         {"\xED\xA0\x80", "\xC0\xAF", "\xE0\x80\xAF", "\xF0\x80\x80\xAF", "\xF4\x90\x80\x80",
          "\xF5\x80\x80\x80", "\xF8\x88\x80\x80\x80", "\xF8\x80\x80\x80\xAF", "\xFC\x84\x80\x80\x80\x80",
          "\xFD\xBF\xBF\xBF\xBF\xBF", "\xF3\xA0\x80\x80", "\xFE", "\xFF"}) {
        for (size_t cut = 1; cut <= s.size(); ++cut) {
            same(s.substr(0, cut), false);
            for (size_t buffer : {1, 2})
                same("x" + s.substr(0, cut), false, buffer),
                    same("x" + s.substr(0, cut) + "y", false, buffer);
        }
    }
    std::mt19937 random(932);
    for (int i = 0; i < 300000; ++i) {
        std::string s(1 + random() % 10, '\0');
        for (char& c : s) {
            unsigned r = random();
            // Mostly high bytes, where the lead and trail rules live.
            c = static_cast<char>(r % 4 == 0 ? 0x20 + r % 0x60 : 0x80 + (r >> 2) % 0x80);
        }
        size_t buffer = 1 + random() % 16;
        same(s, true, buffer);
        same(s, false, buffer);
    }
    std::printf("cp932 iconv: %ld conversions as glibc's iconv makes them\n", compared);
    return 0;
}
