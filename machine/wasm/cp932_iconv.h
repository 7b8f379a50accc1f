// Code page 932 for the C library's iconv in a WebAssembly build.
// Emscripten's C library has no CP932 (its SHIFT_JIS lacks the NEC and IBM
// rows and maps ～－＼ otherwise), while both the program's console and the
// machine's DOS ask iconv for it. The build wraps iconv_open, iconv and
// iconv_close (-Wl,--wrap): conversions between "CP932" and "UTF-8" come from
// tables made at build time out of glibc's own converter
// (web/tools/make_cp932_table), with glibc's stops and errors, and every
// other conversion goes to the C library as before.
#pragma once
#include <cstddef>

namespace machine::cp932_iconv {

struct Converter;

// A converter between code page 932 and UTF-8 (either way round), or null
// for any other pair of names.
Converter* open(const char* to, const char* from);
// iconv's contract: converts as much as fits, advancing the four values;
// (size_t)-1 with errno EILSEQ at a byte sequence that does not convert,
// EINVAL at one cut off by the end of the input, E2BIG when the output is
// full. Null input resets the (stateless) converter and gives 0.
size_t convert(Converter* converter, char** in, size_t* in_left, char** out, size_t* out_left);
void close(Converter* converter);

} // namespace machine::cp932_iconv
