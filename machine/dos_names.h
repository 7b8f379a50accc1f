// The names a host folder's entries have on the DOS side. Most host names
// are DOS names as they are (their code page 932 form); a name that has no
// code page 932 form, holds a character a DOS path cannot carry in a name,
// or is too long for a DOS path gets a generated short alias, as VFAT gives
// every long name a short one (café.jpg is CAF~1.JPG). The DOS file
// services and the kirimon launcher both find entries through here, so an
// alias names the same file wherever it is typed or listed.
#pragma once
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

// The longest names that stand as they are. The search record holds 255
// bytes and a zero; a machine on which every file must be nameable in a
// command line of 127 characters below a drive's root ("B:\") keeps names
// to 124 bytes (MachineConfig::longest_dos_name).
constexpr size_t search_name_limit = 255;
constexpr size_t drive_root_name_limit = 124;

struct DosEntry {
    std::string host_name; // as on the host (UTF-8 bytes)
    std::string long_name; // its code page 932 form; empty when it has none
    std::string dos_name;  // code page 932: long_name, or the alias
    bool aliased() const { return dos_name != long_name; }
};

// True when a code page 932 name can be a DOS name as it is: not empty, at
// most `longest` bytes, and no control character, '\', ':', '*' or '?'
// outside a double-byte character.
bool usable_dos_name(std::string_view cp932_name, size_t longest);

// The entries of a host folder (without "." and "..") in byte order of
// their host names, each with its DOS name. Aliases are handed out in that
// order, each the first free one; so a folder's aliases change only when
// names are added or removed. Empty when the folder cannot be read.
std::vector<DosEntry> dos_entries(const std::string& host_dir, size_t longest);

// A short alias for `host_name` that `taken` (DOS names, compared without
// regard to ASCII case) does not hold: up to six bytes of the name's code
// page 932 characters (letters in upper case; four hexadecimal digits of a
// checksum of the name when none are left), "~N" with the smallest N that
// is free, and up to three bytes of the extension.
std::string short_alias(std::string_view host_name, const std::vector<std::string>& taken);
// The same with `taken_keys` made by dos_name_key, for many names at once.
std::string short_alias_among(std::string_view host_name, const std::set<std::string>& taken_keys);
// A DOS name (code page 932) as names that are the same without regard to
// ASCII case have it alike.
std::string dos_name_key(std::string_view cp932_name);

// The host name in `host_dir` that the DOS name `component` (code page 932,
// one component) stands for: the exact name, else the first name in byte
// order that reads the same without regard to ASCII case, else the entry
// whose alias it is; a name ending in dots that finds nothing is looked up
// without them, as DOS reads "PIC." as PIC.
std::optional<std::string> find_dos_entry(const std::string& host_dir, std::string_view component,
                                          size_t longest);

} // namespace machine
