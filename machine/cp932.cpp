// Code page 932 on the host: iconv does the conversions (one cached
// descriptor per direction), the rest works on the bytes directly, since a
// DOS name is matched character by character and the console must never
// split a double-byte character.
#include "machine/cp932.h"

#include <cerrno>
#include <fcntl.h>
#include <iconv.h>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace machine {

namespace {

// Converts strings between UTF-8 and code page 932, compares and wildcard-matches DOS names, and
// turns console output into UTF-8. Whole-string conversions go through two shared converters
// created on first use. Name matching splits both sides into one- or two-byte characters first, so
// a trail byte is never taken for a letter or wildcard. The console decoder keeps a lead byte that
// ends one call and puts it before the next call's bytes; finish() must follow the last call to
// release it.
constexpr const char* replacement = "\xEF\xBF\xBD"; // U+FFFD

// One conversion descriptor; the machine is single-threaded. One that the
// C library could not open (no descriptor left to load its tables with) is
// tried again at the next conversion, and the reason kept meanwhile; no
// memory left for them is std::bad_alloc, as any allocation's failure.
class Converter {
  public:
    Converter(const char* to, const char* from) : to_(to), from_(from) { open(); }
    ~Converter()
    {
        if (cd_ != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // With `replace`, a byte that does not convert becomes U+FFFD and the
    // conversion goes on after it; without, the result is nullopt.
    std::optional<std::string> convert(std::string_view in, bool replace)
    {
        if (cd_ == reinterpret_cast<iconv_t>(-1) && !open()) {
            if (open_error_ == ENOMEM)
                throw std::bad_alloc();
            return std::nullopt;
        }
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string out;
        char* in_pos = const_cast<char*>(in.data());
        size_t in_left = in.size();
        char buffer[1024];
        while (in_left > 0) {
            char* out_pos = buffer;
            size_t out_left = sizeof(buffer);
            size_t r = iconv(cd_, &in_pos, &in_left, &out_pos, &out_left);
            out.append(buffer, static_cast<size_t>(out_pos - buffer));
            if (r == static_cast<size_t>(-1) && errno != E2BIG) {
                if (!replace)
                    return std::nullopt;
                out += replacement;
                ++in_pos;
                --in_left;
            }
        }
        return out;
    }

    // 0, or the errno value of the last open that failed.
    int open_error() const { return open_error_; }

  private:
    bool open()
    {
        cd_ = iconv_open(to_, from_);
        if (cd_ != reinterpret_cast<iconv_t>(-1)) {
            open_error_ = 0;
            return true;
        }
        open_error_ = errno;
        // The C library says EINVAL also when it could not open or map the
        // files of its tables: whether a descriptor and some memory are
        // left tells those apart.
        int probe = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (probe < 0) {
            open_error_ = errno;
            return false;
        }
        ::close(probe);
        constexpr size_t table_room = 256 * 1024;
        void* room = ::mmap(nullptr, table_room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (room == MAP_FAILED)
            open_error_ = ENOMEM;
        else
            ::munmap(room, table_room);
        return false;
    }

    const char* to_;
    const char* from_;
    iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
    int open_error_ = 0;
};

Converter& to_cp932()
{
    static Converter converter("CP932", "UTF-8");
    return converter;
}

Converter& from_cp932()
{
    static Converter converter("UTF-8", "CP932");
    return converter;
}

// Only single bytes fold case, and only a-z. Double-byte characters must match exactly: 0x83 0x61
// and 0x83 0x41 differ only as 'a' and 'A' do, yet are different characters.
bool same_character(std::string_view a, std::string_view b)
{
    if (a.size() == 1 && b.size() == 1) {
        auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        return fold(a[0]) == fold(b[0]);
    }
    return a == b;
}

// Handles code points up to 0xFFFF, in at most three bytes: 0xFF61 becomes EF BD A1.
void append_utf8(std::string& out, uint32_t code_point)
{
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

} // namespace

std::optional<std::string> cp932_from_utf8(std::string_view utf8)
{
    return to_cp932().convert(utf8, false);
}

int cp932_from_utf8_unavailable()
{
    return to_cp932().open_error();
}

std::optional<std::string> utf8_from_cp932(std::string_view cp932)
{
    return from_cp932().convert(cp932, false);
}

std::string utf8_from_cp932_replacing(std::string_view cp932)
{
    // With replacement on, nullopt can only mean that the descriptor did not open; the result is
    // then empty.
    auto converted = from_cp932().convert(cp932, true);
    return converted ? *converted : std::string();
}

// The views point into s, whose storage must outlive them. A lead byte at the very end counts as a
// character of its own.
std::vector<std::string_view> cp932_characters(std::string_view s)
{
    std::vector<std::string_view> out;
    for (size_t i = 0; i < s.size();) {
        size_t n = cp932_lead_byte(static_cast<uint8_t>(s[i])) && i + 1 < s.size() ? 2 : 1;
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

bool dos_names_equal(std::string_view a, std::string_view b)
{
    auto ca = cp932_characters(a);
    auto cb = cp932_characters(b);
    if (ca.size() != cb.size())
        return false;
    for (size_t i = 0; i < ca.size(); ++i)
        if (!same_character(ca[i], cb[i]))
            return false;
    return true;
}

bool dos_name_matches(std::string_view pattern, std::string_view name)
{
    auto p = cp932_characters(pattern);
    auto n = cp932_characters(name);
    // Iterative glob with one backtrack point for the last '*'.
    size_t pi = 0, ni = 0, star = std::string_view::npos, star_n = 0;
    while (ni < n.size()) {
        if (pi < p.size() && p[pi] == "*") {
            star = pi++;
            star_n = ni;
        } else if (pi < p.size() && (p[pi] == "?" || same_character(p[pi], n[ni]))) {
            ++pi;
            ++ni;
        } else if (star != std::string_view::npos) {
            // Let the last '*' take one more character and retry what follows it. With "A*C" and
            // "ABCDC", the first C matches but D is left over, so the '*' grows to "BCD" and the
            // final C matches.
            pi = star + 1;
            ni = ++star_n;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == "*")
        ++pi;
    if (pi == p.size())
        return true;
    // As on DOS, a trailing ".*" also takes a name without an extension.
    return pi + 2 == p.size() && p[pi] == "." && p[pi + 1] == "*";
}

std::string ConsoleDecoder::decode(std::string_view cp932)
{
    std::string bytes = pending_;
    bytes.append(cp932);
    pending_.clear();
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        uint8_t b = static_cast<uint8_t>(bytes[i]);
        if (b < 0x80) {
            if (b == '\n' || b == '\t' || b == 0x07) {
                out += static_cast<char>(b);
            } else if (b < 0x20) {
                out += '^';
                // Caret notation: 0x1B becomes "^[", as 0x1B + 0x40 is 0x5B.
                out += static_cast<char>(b + 0x40);
            } else if (b == 0x7F) {
                out += "^?";
            } else {
                out += static_cast<char>(b);
            }
            ++i;
        } else if (b >= 0xA1 && b <= 0xDF) {
            // 0xB1, for example, gives 0xFF61 + 0x10 = U+FF71.
            append_utf8(out, 0xFF61 + (b - 0xA1)); // half-width katakana
            ++i;
        } else if (cp932_lead_byte(b)) {
            if (i + 1 >= bytes.size()) {
                pending_ = bytes.substr(i);
                break;
            }
            if (!cp932_trail_byte(static_cast<uint8_t>(bytes[i + 1]))) {
                out += replacement;
                // Skip the lead byte alone, so that the byte after it is decoded in its own right.
                ++i;
                continue;
            }
            auto converted = utf8_from_cp932(std::string_view(bytes).substr(i, 2));
            out += converted ? *converted : replacement;
            i += 2;
        } else {
            out += replacement;
            ++i;
        }
    }
    return out;
}

std::string ConsoleDecoder::finish()
{
    std::string out = pending_.empty() ? "" : replacement;
    pending_.clear();
    return out;
}

} // namespace machine
