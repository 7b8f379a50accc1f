// Writes the code page 932 tables of the browser build from the host C
// library's own CP932 converter (glibc's iconv), so that the page converts
// exactly as the native machine does: emscripten's C library has no CP932
// (its SHIFT_JIS lacks the NEC and IBM rows and maps ～－＼ otherwise).
//
// usage: make_cp932_table OUTPUT.inc
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iconv.h>
#include <optional>
#include <string>
#include <vector>

#include "utf8.h"

namespace {

enum class Outcome { Converted, Invalid, Incomplete };

struct Result {
    Outcome outcome = Outcome::Invalid;
    std::string out;
    size_t consumed = 0;
};

Result convert(iconv_t cd, const std::string& in)
{
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    Result result;
    char* in_pos = const_cast<char*>(in.data());
    size_t in_left = in.size();
    char buffer[64];
    char* out_pos = buffer;
    size_t out_left = sizeof buffer;
    size_t r = iconv(cd, &in_pos, &in_left, &out_pos, &out_left);
    result.out.assign(buffer, static_cast<size_t>(out_pos - buffer));
    result.consumed = in.size() - in_left;
    if (r != static_cast<size_t>(-1))
        result.outcome = Outcome::Converted;
    else
        result.outcome = errno == EINVAL ? Outcome::Incomplete : Outcome::Invalid;
    return result;
}

// The one code point of a UTF-8 string that holds exactly one.
std::optional<uint32_t> single_code_point(const std::string& s)
{
    if (s.empty())
        return std::nullopt;
    auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    size_t length = b(0) < 0x80 ? 1 : b(0) < 0xE0 ? 2 : b(0) < 0xF0 ? 3 : 4;
    if (s.size() != length)
        return std::nullopt;
    uint32_t cp = length == 1 ? b(0) : b(0) & (0x7F >> length);
    for (size_t i = 1; i < length; ++i)
        cp = cp << 6 | (b(i) & 0x3F);
    return cp;
}

[[noreturn]] void fail(const char* what, unsigned value)
{
    std::fprintf(stderr, "make_cp932_table: %s (0x%X)\n", what, value);
    std::exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_cp932_table OUTPUT.inc\n");
        return 2;
    }
    iconv_t decode = iconv_open("UTF-8", "CP932");
    iconv_t encode = iconv_open("CP932", "UTF-8");
    if (decode == reinterpret_cast<iconv_t>(-1) || encode == reinterpret_cast<iconv_t>(-1))
        fail("the C library has no CP932 converter", 0);

    // Single bytes: a code point, no character, or the first of two bytes.
    std::vector<std::string> single(256);
    std::vector<std::pair<unsigned, uint32_t>> pairs;
    for (unsigned lead = 0; lead < 256; ++lead) {
        Result r = convert(decode, std::string(1, static_cast<char>(lead)));
        if (r.outcome == Outcome::Converted) {
            auto cp = single_code_point(r.out);
            if (!cp)
                fail("a single byte gives other than one character", lead);
            single[lead] = std::to_string(*cp);
            continue;
        }
        if (r.outcome == Outcome::Invalid) {
            single[lead] = "cp932_no_character";
            continue;
        }
        single[lead] = "cp932_lead_byte";
        for (unsigned trail = 0; trail < 256; ++trail) {
            std::string two{static_cast<char>(lead), static_cast<char>(trail)};
            Result p = convert(decode, two);
            if (p.outcome == Outcome::Incomplete)
                fail("three bytes would be needed", lead << 8 | trail);
            if (p.outcome == Outcome::Invalid) {
                if (p.consumed != 0)
                    fail("a pair converts in part", lead << 8 | trail);
                continue;
            }
            auto cp = single_code_point(p.out);
            if (!cp)
                fail("a pair gives other than one character", lead << 8 | trail);
            pairs.emplace_back(lead << 8 | trail, *cp);
        }
    }

    // Every code point that converts to code page 932, and its bytes
    // (cp932_no_bytes: it converts to nothing).
    std::vector<std::pair<uint32_t, uint32_t>> codes;
    for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue; // no UTF-8 text holds them
        Result r = convert(encode, utf8(cp));
        if (r.outcome != Outcome::Converted)
            continue;
        // glibc drops the language tags (U+E0000-E007F) rather than refuse them.
        if (r.out.empty())
            codes.emplace_back(cp, 0x10000); // cp932_no_bytes
        else if (r.out.size() == 1)
            codes.emplace_back(cp, static_cast<uint8_t>(r.out[0]));
        else if (r.out.size() == 2)
            codes.emplace_back(cp, static_cast<uint8_t>(r.out[0]) << 8 | static_cast<uint8_t>(r.out[1]));
        else
            fail("a code point converts to other than one or two bytes", cp);
    }
    iconv_close(decode);
    iconv_close(encode);

    std::FILE* out = std::fopen(argv[1], "w");
    if (!out)
        fail("cannot write the output", 0);
    std::fprintf(out, "// Made by web/tools/make_cp932_table from the C library's CP932 converter.\n");
    std::fprintf(out, "const uint32_t cp932_single[256] = {\n");
    for (unsigned b = 0; b < 256; ++b)
        std::fprintf(out, "%s,%s", single[b].c_str(), b % 8 == 7 ? "\n" : " ");
    std::fprintf(out, "};\n");
    for (const auto& [code, cp] : pairs)
        if (cp > 0xFFFF)
            fail("a pair gives a code point above the Basic Multilingual Plane", code);
    std::fprintf(out, "const CodePair16 cp932_pairs[%zu] = {\n", pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i)
        std::fprintf(out, "{0x%04X, 0x%04X},%s", pairs[i].first, static_cast<unsigned>(pairs[i].second),
                     i % 6 == 5 ? "\n" : " ");
    std::fprintf(out, "};\n");
    // The page downloads these tables: the pairs within the Basic
    // Multilingual Plane take 16 bits a side (0xFFFF, no code page 932
    // code, marks a code point that converts to nothing), the few above it
    // a table of their own.
    std::vector<std::pair<uint32_t, uint32_t>> plane0, above;
    for (const auto& [cp, code] : codes) {
        if (cp > 0xFFFF)
            above.emplace_back(cp, code);
        else if (code == 0xFFFF)
            fail("a code point converts to 0xFFFF, the table's mark", cp);
        else
            plane0.emplace_back(cp, code == 0x10000 ? 0xFFFF : code);
    }
    std::fprintf(out, "const CodePair16 unicode_to_cp932[%zu] = {\n", plane0.size());
    for (size_t i = 0; i < plane0.size(); ++i)
        std::fprintf(out, "{0x%04X, 0x%04X},%s", static_cast<unsigned>(plane0[i].first),
                     static_cast<unsigned>(plane0[i].second), i % 6 == 5 ? "\n" : " ");
    std::fprintf(out, "};\n");
    std::fprintf(out, "const CodePair unicode_to_cp932_above[%zu] = {\n", above.size());
    for (size_t i = 0; i < above.size(); ++i)
        std::fprintf(out, "{0x%05X, 0x%05X},%s", static_cast<unsigned>(above[i].first),
                     static_cast<unsigned>(above[i].second), i % 6 == 5 ? "\n" : " ");
    std::fprintf(out, "};\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
