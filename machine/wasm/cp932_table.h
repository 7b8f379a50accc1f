// Code page 932 <-> UTF-8 from tables made at build time out of glibc's own
// CP932 converter (web/tools/make_cp932_table), for the browser build, whose
// C library has no CP932. Strict like iconv: nullopt when any character does
// not convert, also for a character cut off at the end.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace machine::cp932_table {

std::optional<std::string> from_utf8(std::string_view utf8);
std::optional<std::string> to_utf8(std::string_view cp932);

} // namespace machine::cp932_table
