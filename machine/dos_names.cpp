// DOS names over host folders: which names stand as they are, the short
// aliases of the others, and finding an entry by either. Aliases are made
// the way VFAT makes short names (a basis, "~N", an extension), from the
// characters code page 932 has, so that they can be typed on the DOS side.
#include "machine/dos_names.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <set>
#include <sys/stat.h>

#include "machine/cp932.h"

namespace machine {

namespace {

constexpr size_t basis_bytes = 6;
constexpr size_t extension_bytes = 3;
constexpr size_t short_name_bytes = 8; // basis and "~N"

// A name folded for comparison: ASCII letters of single-byte characters in
// upper case (a double-byte character's second byte is no letter).
std::string fold(std::string_view cp932)
{
    std::string out;
    for (auto c : cp932_characters(cp932)) {
        if (c.size() == 1 && c[0] >= 'a' && c[0] <= 'z')
            out += static_cast<char>(c[0] - 'a' + 'A');
        else
            out.append(c);
    }
    return out;
}

// The characters of host text: whole UTF-8 sequences, and any byte that
// starts none on its own (a host name need not be UTF-8).
std::vector<std::string_view> utf8_characters(std::string_view s)
{
    std::vector<std::string_view> out;
    for (size_t i = 0; i < s.size();) {
        auto b = static_cast<uint8_t>(s[i]);
        size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
        if (i + n > s.size())
            n = 1;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80)
                n = 1;
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

// The code page 932 characters of host text that a short name may hold, at
// most `limit` bytes: ASCII letters upper-cased, blanks and dots dropped,
// the characters VFAT keeps out of short names dropped or made '_'.
std::string short_name_part(std::string_view utf8, size_t limit)
{
    std::string out;
    for (std::string_view c : utf8_characters(utf8)) {
        auto converted = cp932_from_utf8(c);
        if (!converted || converted->empty())
            continue;
        std::string piece = *converted;
        if (piece.size() == 1) {
            char b = piece[0];
            if (static_cast<uint8_t>(b) < 0x20 || b == 0x7F || b == ' ' || b == '.' ||
                std::string_view("\\/:*?\"<>|").find(b) != std::string_view::npos)
                continue;
            if (std::string_view("+,;=[]").find(b) != std::string_view::npos)
                piece = "_";
            else if (b >= 'a' && b <= 'z')
                piece = static_cast<char>(b - 'a' + 'A');
        }
        if (out.size() + piece.size() > limit)
            break;
        out += piece;
    }
    return out;
}

// The first bytes of `cp932` that are whole characters and at most `limit`.
std::string whole_characters(std::string_view cp932, size_t limit)
{
    std::string out;
    for (auto c : cp932_characters(cp932)) {
        if (out.size() + c.size() > limit)
            break;
        out.append(c);
    }
    return out;
}

std::string make_alias(std::string_view host_name, const std::set<std::string>& taken)
{
    std::string_view base = host_name;
    std::string_view extension;
    size_t dot = host_name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) {
        base = host_name.substr(0, dot);
        extension = host_name.substr(dot + 1);
    }
    std::string basis = short_name_part(base, basis_bytes);
    if (basis.empty()) {
        // Nothing of the name has a short form: a checksum of it (FNV-1a,
        // folded to 16 bits) keeps such names apart.
        uint32_t hash = 2166136261u;
        for (char c : host_name)
            hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
        char digits[8];
        std::snprintf(digits, sizeof(digits), "%04X", static_cast<unsigned>((hash >> 16) ^ (hash & 0xFFFF)));
        basis = digits;
    }
    std::string suffix = short_name_part(extension, extension_bytes);
    if (!suffix.empty())
        suffix = "." + suffix;
    for (unsigned n = 1;; ++n) {
        // Appended piece by piece: GCC 12 warns of an overlap (-Wrestrict) in
        // the inlined "~" + std::string at -O3, which cannot happen.
        std::string tail(1, '~');
        tail += std::to_string(n);
        std::string alias = whole_characters(basis, short_name_bytes - tail.size());
        alias += tail;
        alias += suffix;
        if (!taken.count(fold(alias)))
            return alias;
    }
}

bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string join(const std::string& base, const std::string& name)
{
    if (!base.empty() && base.back() == '/')
        return base + name;
    return base + "/" + name;
}

} // namespace

bool usable_dos_name(std::string_view cp932_name, size_t longest)
{
    if (cp932_name.empty() || cp932_name.size() > longest)
        return false;
    for (auto c : cp932_characters(cp932_name)) {
        if (c.size() != 1)
            continue;
        auto b = static_cast<uint8_t>(c[0]);
        if (b < 0x20 || b == 0x7F || b == '\\' || b == ':' || b == '*' || b == '?' || b == '/')
            return false;
    }
    return true;
}

std::vector<DosEntry> dos_entries(const std::string& host_dir, size_t longest)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(host_dir.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::vector<DosEntry> entries;
    std::set<std::string> taken;
    for (std::string& name : names) {
        DosEntry entry;
        entry.host_name = std::move(name);
        if (auto converted = cp932_from_utf8(entry.host_name))
            entry.long_name = *converted;
        if (usable_dos_name(entry.long_name, longest)) {
            entry.dos_name = entry.long_name;
            taken.insert(fold(entry.dos_name));
        }
        entries.push_back(std::move(entry));
    }
    for (DosEntry& entry : entries) {
        if (entry.dos_name.empty()) {
            entry.dos_name = make_alias(entry.host_name, taken);
            taken.insert(fold(entry.dos_name));
        }
    }
    return entries;
}

std::string short_alias(std::string_view host_name, const std::vector<std::string>& taken)
{
    std::set<std::string> keys;
    for (const std::string& name : taken)
        keys.insert(fold(name));
    return make_alias(host_name, keys);
}

std::string short_alias_among(std::string_view host_name, const std::set<std::string>& taken_keys)
{
    return make_alias(host_name, taken_keys);
}

std::string dos_name_key(std::string_view cp932_name)
{
    return fold(cp932_name);
}

std::optional<std::string> find_dos_entry(const std::string& host_dir, std::string_view component,
                                          size_t longest)
{
    if (component.empty())
        return std::nullopt;
    auto exact = utf8_from_cp932(component);
    if (exact && exact->find('/') == std::string::npos && exists(join(host_dir, *exact)))
        return exact;
    std::vector<DosEntry> entries = dos_entries(host_dir, longest);
    // Any case: the first host name (in byte order) that reads the same.
    for (const DosEntry& entry : entries)
        if (!entry.long_name.empty() && dos_names_equal(entry.long_name, component))
            return entry.host_name;
    for (const DosEntry& entry : entries)
        if (entry.aliased() && dos_names_equal(entry.dos_name, component))
            return entry.host_name;
    size_t end = component.find_last_not_of('.');
    if (end != std::string_view::npos && end + 1 < component.size())
        return find_dos_entry(host_dir, component.substr(0, end + 1), longest);
    return std::nullopt;
}

} // namespace machine
