/*
 * Turns DOS paths in code page 932 into host paths and lists what a wildcard search matches. A
 * whole path goes first to DosDrives::drive_of, which strips the letter and colon in place and
 * picks a drive; the remainder then goes to that drive's host_path or find. Folder drives ask the
 * host afresh at each call, while a listed drive answers from the configuration alone.
 */
#include "machine/dos_drives.h"

#include <algorithm>
#include <cctype>
#include <sys/stat.h>

#include "machine/cp932.h"
#include "machine/dos_names.h"
#include "machine/machine_config.h"

namespace machine {

namespace {

bool separator(uint8_t b)
{
    return b == '\\' || b == '/';
}

// Components of a code page 932 path, split at '\' and '/' outside
// double-byte characters (whose second byte may be 5Ch).
std::vector<std::string> components(std::string_view path)
{
    std::vector<std::string> out;
    std::string current;
    for (auto c : cp932_characters(path)) {
        if (c.size() == 1 && separator(static_cast<uint8_t>(c[0]))) {
            out.push_back(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    // Pushed even when empty: "A\" gives "A" and "", and an empty path gives one empty component,
    // so callers skip those.
    out.push_back(current);
    return out;
}

// The components of a path on a drive without folders, "." and ".." left
// out (".." stays at the root).
std::vector<std::string> names_at_root(std::string_view path)
{
    std::vector<std::string> names;
    for (const std::string& component : components(path))
        if (!component.empty() && component != "." && component != "..")
            names.push_back(component);
    return names;
}

std::string join(const std::string& base, const std::string& name)
{
    if (!base.empty() && base.back() == '/')
        return base + name;
    return base + "/" + name;
}

bool regular_file(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool directory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The drive letter a DOS path begins with, in upper case, or 0.
char drive_letter(std::string_view dos_path)
{
    if (dos_path.size() >= 2 && dos_path[1] == ':' && std::isalpha(static_cast<unsigned char>(dos_path[0])))
        return static_cast<char>(std::toupper(static_cast<unsigned char>(dos_path[0])));
    return 0;
}

} // namespace

std::string_view last_component(std::string_view path)
{
    size_t start = 0, i = 0;
    for (auto c : cp932_characters(path)) {
        // Offsets count bytes, so each character adds its own length: "B:\PIC\A.MAG" moves start
        // to 2, 3 and 7 and leaves "A.MAG". A path ending in a separator leaves an empty view.
        i += c.size();
        if (c.size() == 1 && (separator(static_cast<uint8_t>(c[0])) || c[0] == ':'))
            start = i;
    }
    return path.substr(start);
}

// Each name must be found before the next component is read, so "NONE\.." gives nullopt when NONE
// does not exist. A path without names gives base_ itself.
std::optional<std::string> FolderDrive::host_path(std::string_view path) const
{
    std::vector<std::string> found; // host names below the base
    auto here = [&] {
        std::string at = base_;
        for (auto& name : found)
            at = join(at, name);
        return at;
    };
    for (const std::string& component : components(path)) {
        if (component.empty() || component == ".")
            continue;
        // With an unrooted base of ".", "SUB\..\..\A" pushes SUB, pops it, then keeps "..", so A
        // is sought in "./..". The test of back() stops a second ".." from cancelling the first.
        if (component == "..") {
            if (!found.empty() && found.back() != "..")
                found.pop_back();
            else if (!rooted_)
                found.push_back("..");
            continue;
        }
        // The exact name, any case, or an alias (machine/dos_names).
        auto match = find_dos_entry(here(), component, longest_dos_name_);
        if (!match)
            return std::nullopt;
        found.push_back(*match);
    }
    return here();
}

std::optional<std::vector<std::string>> FolderDrive::find(std::string_view folder,
                                                          std::string_view pattern) const
{
    auto dir = host_path(folder);
    if (!dir || !directory(*dir))
        return std::nullopt;
    std::vector<std::string> names;
    for (const DosEntry& entry : dos_entries(*dir, longest_dos_name_)) {
        // Host names that start with a dot are left out of searches, though host_path can still
        // find them by name.
        if (entry.host_name[0] == '.' || !regular_file(join(*dir, entry.host_name)))
            continue;
        // A long name that needs an alias is matched by either; the alias
        // is what DOS returns.
        if (dos_name_matches(pattern, entry.dos_name) ||
            (entry.aliased() && !entry.long_name.empty() && dos_name_matches(pattern, entry.long_name)))
            names.push_back(entry.dos_name);
    }
    // dos_entries comes in host name order, which the aliases need not follow.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> ListedFilesDrive::host_path(std::string_view path) const
{
    // "..\A" is A here; two names would need a folder, and no name means the root itself, which is
    // no file.
    std::vector<std::string> names = names_at_root(path);
    if (names.size() != 1)
        return std::nullopt;
    // The pointers lead into drive_.files, so that list must stay unchanged afterwards. Of two
    // files with the same key, emplace keeps the first.
    if (index_.empty())
        for (const ListedFile& file : drive_.files)
            index_.emplace(dos_name_key(file.dos_name), &file);
    auto it = index_.find(dos_name_key(names[0]));
    if (it != index_.end())
        return it->second->host_path;
    return std::nullopt;
}

std::optional<std::vector<std::string>> ListedFilesDrive::find(std::string_view folder,
                                                               std::string_view pattern) const
{
    if (!names_at_root(folder).empty())
        return std::nullopt;
    std::vector<std::string> names;
    for (const ListedFile& file : drive_.files)
        if (dos_name_matches(pattern, file.dos_name))
            names.push_back(file.dos_name);
    return names;
}

// A listed drive keeps a reference to its entry in config, so config must outlive this object.
// Lookups use the upper-case letter from drive_letter, so only upper-case keys are found.
DosDrives::DosDrives(const MachineConfig& config)
    : current_(".", false, config.longest_dos_name), root_("/", true, config.longest_dos_name)
{
    // The first drive of a letter is the one it names.
    for (const ListedDrive& drive : config.listed_drives)
        if (!lettered_.count(drive.letter))
            lettered_.emplace(drive.letter, std::make_unique<ListedFilesDrive>(drive));
    for (const auto& [letter, folder] : config.drives)
        if (!lettered_.count(letter))
            lettered_.emplace(letter, std::make_unique<FolderDrive>(folder, true, config.longest_dos_name));
}

const DosDrive* DosDrives::drive_of(std::string_view& dos_path) const
{
    if (char letter = drive_letter(dos_path)) {
        auto it = lettered_.find(letter);
        if (it == lettered_.end())
            return nullptr;
        // Reached only for a known letter; otherwise the path stays whole. "C:A" and "C:\A" both
        // start at the drive's root, since no current directory is kept per letter.
        dos_path.remove_prefix(2);
        return it->second.get();
    }
    if (!dos_path.empty() && separator(static_cast<uint8_t>(dos_path[0])))
        return &root_;
    return &current_;
}

} // namespace machine
