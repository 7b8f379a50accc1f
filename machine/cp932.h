// Code page 932, the DOS side's text: conversion to and from the host's
// UTF-8 with the C library's iconv, the characters of a string (one or two
// bytes each), DOS name matching without regard to ASCII case, and the
// console decoder that makes CP932 console bytes safe for a UTF-8 terminal.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

// Code page 932 <-> UTF-8. Strict: nullopt when any character does not
// convert. std::bad_alloc when the host has no memory for the tables.
std::optional<std::string> cp932_from_utf8(std::string_view utf8);
std::optional<std::string> utf8_from_cp932(std::string_view cp932);
// Why cp932_from_utf8 could not convert at all: the errno value of the
// C library's failure to set the conversion up (EMFILE: no descriptor left
// to load its tables with), or 0 when it is set up.
int cp932_from_utf8_unavailable();
// Lenient: each byte that does not start a convertible character becomes
// U+FFFD, and the conversion goes on with the next byte.
std::string utf8_from_cp932_replacing(std::string_view cp932);

// True when byte `b` starts a double-byte character of code page 932.
inline bool cp932_lead_byte(uint8_t b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
// True when byte `b` may follow a lead byte.
inline bool cp932_trail_byte(uint8_t b)
{
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// The characters of a code page 932 string: one or two bytes each (a lead
// byte at the very end stands alone).
std::vector<std::string_view> cp932_characters(std::string_view s);

// Two DOS names (code page 932) read the same: character by character, ASCII
// letters without case.
bool dos_names_equal(std::string_view a, std::string_view b);

// Glob match of a DOS name against a pattern with * and ?, both code page
// 932, character by character, ASCII letters matched without case.
bool dos_name_matches(std::string_view pattern, std::string_view name);

// Console text from code page 932 to what a UTF-8 terminal may safely be
// given: invalid bytes become U+FFFD, and control characters other than
// newline, tab and BEL become caret notation (^[ for ESC, ^? for DEL). A
// lead byte at the end of one chunk waits for the next.
class ConsoleDecoder {
  public:
    std::string decode(std::string_view cp932);
    // Whatever is still held back (a lone lead byte), as U+FFFD.
    std::string finish();

  private:
    std::string pending_;
};

} // namespace machine
