#include "core/console.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iconv.h>

#include "core/stop.h"
#include "platform/dos.h"

namespace {

// Catalogue texts converted once to code page 932, keyed by their address.
struct ConvertedText {
    const char* source;
    char text[512];
};
constexpr int MAX_CONVERTED = 160;
ConvertedText converted[MAX_CONVERTED];
int converted_count;
// A text past the cache's end, and the formatted line (large enough for a
// 4095-byte comment and its line).
char uncached_text[512];
char line[8192];

// The converter, opened at the first text and kept: every opening looks the
// conversion up again in the C library's tables.
iconv_t converter()
{
    static iconv_t cd = iconv_open("CP932", "UTF-8");
    return cd;
}

void convert_text(const char* utf8, char* out, size_t out_size)
{
    char* out_pos = out;
    size_t out_left = out_size - 1;
    iconv_t cd = converter();
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        std::snprintf(out, out_size, "%s", utf8);
        return;
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in_pos = const_cast<char*>(utf8);
    size_t in_left = std::strlen(utf8);
    while (in_left > 0 && out_left > 0) {
        if (iconv(cd, &in_pos, &in_left, &out_pos, &out_left) != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG)
            break;
        // A character that code page 932 lacks becomes '?'.
        *out_pos++ = '?';
        --out_left;
        ++in_pos;
        --in_left;
    }
    *out_pos = '\0';
}

const char* to_cp932(const char* utf8)
{
    for (int i = 0; i < converted_count; ++i)
        if (converted[i].source == utf8)
            return converted[i].text;
    if (converted_count < MAX_CONVERTED) {
        ConvertedText& slot = converted[converted_count++];
        slot.source = utf8;
        convert_text(utf8, slot.text, sizeof(slot.text));
        return slot.text;
    }
    convert_text(utf8, uncached_text, sizeof(uncached_text));
    return uncached_text;
}

void print_formatted(const char* format, va_list args)
{
    int n = std::vsnprintf(line, sizeof(line), to_cp932(format), args);
    if (n < 0)
        return;
    size_t length = static_cast<size_t>(n) < sizeof(line) ? static_cast<size_t>(n) : sizeof(line) - 1;
    dos::write_console(line, length);
}

} // namespace

void reset_console()
{
    // Entries past the count are never read; at start-up none was written.
    std::memset(converted, 0, sizeof(ConvertedText) * static_cast<size_t>(converted_count));
    converted_count = 0;
    uncached_text[0] = '\0';
    line[0] = '\0';
}

void print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    print_formatted(format, args);
    va_end(args);
}

void print_char(char c)
{
    dos::write_console(&c, 1);
}

void fatal(msg::Fatal message, ...)
{
    va_list args;
    va_start(args, message);
    print_formatted(message.format, args);
    va_end(args);
    end_run(message.code);
}
