// The kirimon launcher's command line. The program reads every argument
// that begins with '-' or '/' as a switch and takes one file argument with
// DOS rules (a default ".jpg", wildcards, '\' as the separator); a Linux
// user types host paths, shell globs and names in any script. The plan
// gives the program a DOS path on a drive mapped to the file's own folder,
// so the program's rules still apply to the name and the command line stays
// short whatever the folder's depth.
#include "host/kirimon_plan.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/options.h"

#include "machine/cp932.h"
#include "machine/dos.h"
#include "machine/dos_names.h"

namespace host {

namespace {

using machine::cp932_from_utf8;
using machine::DosEntry;
using machine::ProgramArgument;

// The longest made-up name given for a file that must fail to open.
constexpr size_t refused_name_bytes = 100;

bool lexists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string join(const std::string& folder, const std::string& name)
{
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

bool has_wildcard(std::string_view name)
{
    return name.find_first_of("*?") != std::string_view::npos;
}

// The program's rule: ".jpg" is added when the last component (after the
// last '\' or ':') holds no dot.
bool has_extension(std::string_view name)
{
    size_t start = name.find_last_of("\\:");
    std::string_view last = start == std::string_view::npos ? name : name.substr(start + 1);
    return last.find('.') != std::string_view::npos;
}

std::string with_default_extension(const std::string& name)
{
    return has_extension(name) ? name : name + ".jpg";
}

// Host text as code page 932 where it converts and '_' where it does not:
// for a name that only has to fail to open.
std::string rough_cp932(std::string_view utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size() && out.size() < refused_name_bytes;) {
        size_t n = 1;
        while (i + n < utf8.size() && (static_cast<uint8_t>(utf8[i + n]) & 0xC0) == 0x80)
            ++n;
        auto converted = cp932_from_utf8(utf8.substr(i, n));
        out += converted && static_cast<uint8_t>((*converted)[0]) >= 0x20 ? *converted : "_";
        i += n;
    }
    return out;
}

// A DOS name as the English lines show it.
std::string utf8_of(std::string_view cp932)
{
    return machine::utf8_from_cp932_replacing(cp932);
}

// An argument split at its last '/'.
struct HostPath {
    std::string typed_folder; // everything up to and with the last '/'
    std::string folder;       // the folder to look in ("." without a '/')
    std::string name;         // the last component
    bool has_slash = false;
};

HostPath split(const std::string& argument)
{
    size_t slash = argument.rfind('/');
    if (slash == std::string::npos)
        return {"", ".", argument, false};
    std::string folder = argument.substr(0, slash);
    return {argument.substr(0, slash + 1), folder.empty() ? "/" : folder, argument.substr(slash + 1), true};
}

std::string absolute(const std::string& folder)
{
    char resolved[PATH_MAX];
    if (realpath(folder.c_str(), resolved))
        return resolved;
    return folder;
}

// The folders' DOS listings, read once each.
class Listings {
  public:
    const std::vector<DosEntry>& of(const std::string& folder)
    {
        auto it = cache_.find(folder);
        if (it == cache_.end())
            it = cache_.emplace(folder, machine::dos_entries(folder, machine::drive_root_name_limit)).first;
        return it->second;
    }
    // The DOS name of a host entry: its own code page 932 form (`own`, its
    // conversion) when that can stand, else its alias, which depends on the
    // folder's other names (so only then is the folder read).
    std::optional<std::string> dos_name(const std::string& folder, const std::string& host_name,
                                        const std::optional<std::string>& own)
    {
        if (own && machine::usable_dos_name(*own, machine::drive_root_name_limit))
            return own;
        for (const DosEntry& e : of(folder))
            if (e.host_name == host_name)
                return e.dos_name;
        return std::nullopt;
    }

  private:
    std::map<std::string, std::vector<DosEntry>> cache_;
};

// The host entry of `folder` that the program would open for `name`: the
// exact host name, else the DOS rules (any case, an alias, a trailing dot).
std::optional<std::string> find_host_entry(const std::string& folder, const std::string& name)
{
    if (name.empty())
        return std::nullopt;
    if (lexists(join(folder, name)))
        return name;
    if (name.find('\\') != std::string::npos || name.find(':') != std::string::npos)
        return std::nullopt; // a DOS path, not one name
    auto cp932 = cp932_from_utf8(name);
    if (!cp932)
        return std::nullopt;
    return machine::find_dos_entry(folder, *cp932, machine::drive_root_name_limit);
}

// Why there is nothing to open for `typed`, whose last component `split`
// looked for as `target`.
std::string missing_reason(const std::string& typed, const HostPath& path, const std::string& target)
{
    if (!is_directory(path.folder))
        return "no such file or folder";
    if (target == path.name)
        return "no such file";
    std::string reason = "no such file " + target + " (a name without an extension is given .jpg";
    std::string bare = join(path.folder, path.name);
    if (is_directory(bare))
        reason += "; for the pictures in that folder: kirimon '" + typed + "/*'";
    else if (lexists(bare))
        reason += "; to open " + path.name + " as it is, write " + typed + ".";
    return reason + ")";
}

// The machine's drives without the one the launcher maps (the user's own
// --drive options keep the others).
void without_file_drive(machine::MachineConfig& config)
{
    std::erase_if(config.drives, [](const auto& d) { return d.first == file_drive; });
}

void refuse_single(KirimonPlan& plan, const std::string& reason, const std::string& name)
{
    plan.refusal = reason;
    without_file_drive(plan.config);
    // An empty drive: whatever is asked of it does not open, at once.
    plan.config.listed_drives = {machine::ListedDrive{file_drive, {}}};
    plan.host_folder.clear();
    plan.program_arguments.push_back({std::string(1, file_drive) + ":\\" + rough_cp932(name), true});
}

bool has_jpeg_extension(const std::string& name)
{
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.find('/', dot) != std::string::npos)
        return false;
    std::string extension = name.substr(dot + 1);
    for (char& ch : extension)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return extension == "jpg" || extension == "jpeg" || extension == "jpe" || extension == "jfif";
}

// The JPEG files of a folder (by their extension), in name order, as paths
// through the folder as typed.
std::vector<std::string> jpeg_files_of(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            if (name.empty() || name[0] == '.')
                continue;
            if (!has_jpeg_extension(name))
                continue;
            struct stat st;
            std::string path = join(folder, name);
            if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                names.push_back(path);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string stdin_problem(const HostInput& input)
{
    std::string why = input.stdin_problem ? input.stdin_problem() : "";
    return why.empty() ? "standard input could not be read" : why;
}

const char* stdin_terminal_reason = "standard input is a terminal; give the picture through a pipe "
                                    "(cat picture.jpg | kirimon -)";

// One file argument: a DOS path the program resolves with its own rules.
void plan_single(KirimonPlan& plan, const std::string& argument, const HostInput& input, Listings& listings)
{
    plan.file_typed = argument;
    if (argument == "-") {
        if (input.stdin_is_terminal)
            return refuse_single(plan, stdin_terminal_reason, stdin_dos_name);
        auto copy = input.copy_stdin ? input.copy_stdin() : std::nullopt;
        if (!copy)
            return refuse_single(plan, stdin_problem(input), stdin_dos_name);
        plan.config.listed_drives = {machine::ListedDrive{file_drive, {{stdin_dos_name, *copy}}}};
        plan.listed_names = {{stdin_dos_name, "standard input"}};
        plan.program_arguments.push_back({std::string(1, file_drive) + ":\\" + stdin_dos_name, true});
        return;
    }
    if (argument.empty()) {
        plan.program_arguments.push_back({argument, false}); // the program's to refuse
        plan.missing = "an empty argument names no file";
        return;
    }
    HostPath path = split(argument);
    if (!is_directory(path.folder))
        return refuse_single(plan, "no such file or folder", path.name);
    if (path.name.empty())
        return refuse_single(plan, "is a folder (for its pictures: kirimon '" + argument + "*')", "");

    std::string dos; // code page 932, as the program gets it below the drive
    if (has_wildcard(path.name)) {
        auto cp932 = cp932_from_utf8(path.name);
        if (!cp932)
            return refuse_single(
                plan, "no file matches (a pattern can hold only characters of code page 932)", path.name);
        dos = *cp932;
    } else {
        std::string target = with_default_extension(path.name);
        plan.missing = missing_reason(argument, path, target);
        auto typed = cp932_from_utf8(path.name);
        if (auto host = find_host_entry(path.folder, target)) {
            if (auto problem = host_file_problem(join(path.folder, *host)))
                return refuse_single(plan, *problem, path.name);
            auto own = cp932_from_utf8(*host);
            auto dos_name = listings.dos_name(path.folder, *host, own);
            bool aliased = dos_name && (!own || *dos_name != *own);
            if (dos_name && (aliased || !typed))
                dos = *dos_name;
            else if (typed)
                dos = *typed;
            else
                return refuse_single(plan, missing_reason(argument, path, target), path.name);
        } else if (typed) {
            dos = *typed; // the program will say it cannot open it, or DOS finds it
        } else {
            return refuse_single(plan, missing_reason(argument, path, target), path.name);
        }
    }
    // Handed on as it is: the machine does not convert it again.
    if (!path.has_slash) {
        plan.program_arguments.push_back({dos, true}); // relative, as on DOS
        return;
    }
    plan.host_folder = absolute(path.folder);
    plan.typed_folder = path.typed_folder;
    without_file_drive(plan.config);
    plan.config.drives.emplace_back(file_drive, plan.host_folder);
    plan.program_arguments.push_back({std::string(1, file_drive) + ":\\" + dos, true});
}

// Several file arguments: one listed drive holding each file that can be
// shown, in the order given, handed to the program as one wildcard.
void plan_several(KirimonPlan& plan, const std::vector<std::string>& files, const HostInput& input,
                  Listings& listings)
{
    plan.several = true;
    machine::ListedDrive drive{file_drive, {}};
    // The names given so far, as keys: a set, so that many files take
    // time in proportion to their number.
    std::set<std::string> taken;
    auto add = [&](const std::string& dos_name, const std::string& host_name, const std::string& host_path,
                   const std::string& shown) {
        std::string name = dos_name;
        if (taken.count(machine::dos_name_key(name)))
            name = machine::short_alias_among(host_name, taken);
        taken.insert(machine::dos_name_key(name));
        drive.files.push_back({name, host_path});
        plan.run_files.emplace_back(host_path, shown);
        plan.listed_names.emplace_back(name, shown);
    };
    auto skip = [&](const std::string& argument, const std::string& reason) {
        plan.notes.push_back("kirimon: " + argument + ": " + reason + "; skipped");
        plan.skipped = true;
    };
    bool stdin_used = false;
    for (const std::string& argument : files) {
        if (argument == "-") {
            if (stdin_used) {
                skip(argument, "standard input can be read only once");
            } else if (input.stdin_is_terminal) {
                skip(argument, stdin_terminal_reason);
            } else if (auto copy = input.copy_stdin ? input.copy_stdin() : std::nullopt) {
                add(stdin_dos_name, stdin_dos_name, *copy, "standard input");
            } else {
                skip(argument, stdin_problem(input));
            }
            stdin_used = true;
            continue;
        }
        HostPath path = split(argument);
        if (!is_directory(path.folder)) {
            skip(argument, "no such file or folder");
            continue;
        }
        if (path.name.empty()) {
            skip(argument, "is a folder");
            continue;
        }
        if (has_wildcard(path.name)) {
            // As the DOS search matches: visible regular files, by DOS name.
            auto pattern = cp932_from_utf8(with_default_extension(path.name));
            std::vector<const DosEntry*> matches;
            if (pattern) {
                for (const DosEntry& e : listings.of(path.folder)) {
                    struct stat st;
                    if (e.host_name[0] == '.' || stat(join(path.folder, e.host_name).c_str(), &st) != 0 ||
                        !S_ISREG(st.st_mode))
                        continue;
                    if (machine::dos_name_matches(*pattern, e.dos_name) ||
                        (e.aliased() && !e.long_name.empty() &&
                         machine::dos_name_matches(*pattern, e.long_name)))
                        matches.push_back(&e);
                }
            }
            std::sort(matches.begin(), matches.end(),
                      [](const DosEntry* a, const DosEntry* b) { return a->dos_name < b->dos_name; });
            if (matches.empty())
                skip(argument, "no file matches");
            for (const DosEntry* e : matches) {
                std::string host_path = join(path.folder, e->host_name);
                if (auto problem = host_file_problem(host_path))
                    skip(path.typed_folder + e->host_name, *problem);
                else
                    add(e->dos_name, e->host_name, host_path, path.typed_folder + e->host_name);
            }
            continue;
        }
        std::string target = with_default_extension(path.name);
        auto host = find_host_entry(path.folder, target);
        if (!host) {
            skip(argument, missing_reason(argument, path, target));
            continue;
        }
        std::string host_path = join(path.folder, *host);
        if (auto problem = host_file_problem(host_path)) {
            skip(argument, *problem);
            continue;
        }
        auto dos_name = listings.dos_name(path.folder, *host, cp932_from_utf8(*host));
        add(dos_name ? *dos_name : machine::short_alias_among(*host, taken), *host, host_path,
            path.typed_folder + *host);
    }
    plan.config.listed_drives = {std::move(drive)};
    plan.program_arguments.push_back({std::string(1, file_drive) + ":\\*.*", true});
}

} // namespace

std::optional<std::string> host_file_problem(const std::string& host_path)
{
    struct stat st;
    if (lstat(host_path.c_str(), &st) != 0)
        return "no such file";
    if (S_ISLNK(st.st_mode) && stat(host_path.c_str(), &st) != 0)
        return errno == ELOOP ? "is a symbolic link loop (too many levels of symbolic links)"
                              : "is a symbolic link to nothing";
    if (S_ISDIR(st.st_mode))
        return "is a folder, not a picture file";
    if (S_ISFIFO(st.st_mode))
        return "is a FIFO (named pipe), not a regular file";
    if (S_ISSOCK(st.st_mode))
        return "is a socket, not a regular file";
    if (S_ISCHR(st.st_mode))
        return "is a character device, not a regular file";
    if (S_ISBLK(st.st_mode))
        return "is a block device, not a regular file";
    if (!S_ISREG(st.st_mode))
        return "is not a regular file";
    if (access(host_path.c_str(), R_OK) != 0) {
        std::string reason = std::strerror(errno);
        if (!reason.empty())
            reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
        return reason;
    }
    return std::nullopt;
}

bool is_program_switch(const std::string& a, const std::function<bool(const std::string&)>& exists)
{
    if (a.empty() || a == "-")
        return false;
    if (a[0] == '-')
        return true;
    return a[0] == '/' && a.find('/', 1) == std::string::npos && !(exists && exists(a));
}

std::vector<std::string> split_options_variable(std::string_view value)
{
    std::vector<std::string> words;
    size_t at = 0;
    while (at < value.size()) {
        while (at < value.size() && std::isspace(static_cast<unsigned char>(value[at])))
            ++at;
        size_t end = at;
        while (end < value.size() && !std::isspace(static_cast<unsigned char>(value[end])))
            ++end;
        if (end > at)
            words.emplace_back(value.substr(at, end - at));
        at = end;
    }
    return words;
}

CommandLine read_command_line(const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment,
                              const std::function<bool(const std::string&)>& exists)
{
    CommandLine line;
    // Launcher options: its own, then the machine's (every other "--x").
    auto launcher_option = [&](const std::string& a, bool from_environment) {
        if (a == "--as-is")
            line.as_is = true;
        else if (a == "--auto-rotate")
            line.auto_rotate = true;
        else if (a == "--help" || a == "-h" || a == "--version")
            return from_environment; // taken from the command line only
        else if (a.size() > 2 && a.rfind("--", 0) == 0)
            line.machine_options.push_back(a);
        else
            return false;
        return true;
    };
    for (const std::string& word : environment) {
        if (launcher_option(word, true))
            continue;
        if (is_program_switch(word, exists))
            line.switches.push_back(word);
        else
            line.ignored_words.push_back(word);
    }
    bool options = true;
    for (const std::string& a : arguments) {
        if (options && a == "--") {
            options = false;
            continue;
        }
        if (options && (a == "--help" || a == "-h")) {
            line.action = KirimonPlan::Action::Help;
            return line;
        }
        if (options && a == "--version") {
            line.action = KirimonPlan::Action::Version;
            return line;
        }
        if (options && launcher_option(a, false))
            continue;
        if (options && is_program_switch(a, exists)) {
            line.switches.push_back(a);
        } else {
            if (line.files.empty())
                line.switches_before_file = line.switches.size();
            line.files.push_back({a, !options});
        }
    }
    if (line.files.empty())
        line.switches_before_file = line.switches.size();
    return line;
}

KirimonPlan plan_kirimon(const std::vector<std::string>& arguments, const HostInput& input)
{
    KirimonPlan plan;
    plan.no_arguments = arguments.empty();
    CommandLine line = read_command_line(arguments, split_options_variable(input.options_variable),
                                         [](const std::string& a) { return lexists(a); });
    plan.action = line.action;
    if (line.action != KirimonPlan::Action::Run)
        return plan;
    for (const std::string& word : line.ignored_words)
        plan.notes.push_back("kirimon: KIRIMON_OPTIONS: " + word + " is not an option; left out");
    if (!line.machine_options.empty()) {
        std::vector<std::string> options = line.machine_options;
        options.push_back("--");
        try {
            plan.config = machine::parse_invocation(options).config;
        } catch (const machine::OptionError& e) {
            plan.option_error = e.what();
            return plan;
        }
    }
    // Every file can be named below the file drive's root.
    plan.config.longest_dos_name = machine::drive_root_name_limit;
    plan.as_is = line.as_is;
    plan.auto_rotate = line.auto_rotate;
    // The switches as typed, for the machine to convert.
    for (size_t i = 0; i < line.switches_before_file; ++i)
        plan.program_arguments.push_back({line.switches[i], false});
    // The file argument follows them; the files after one that fails take
    // its place (plan_rest).
    plan.file_argument = plan.program_arguments.size();

    // A folder stands for its JPEG files.
    std::vector<std::string> files;
    std::set<std::string> dashed; // files after "--" that begin with '-'

    bool folder_given = false;
    for (const CommandLine::File& file : line.files) {
        std::string typed = file.typed;
        if (typed != "-" && !typed.empty() && is_directory(typed) && !has_wildcard(typed) &&
            !has_jpeg_extension(typed)) { // a folder named as a picture is refused as one
            folder_given = true;
            std::vector<std::string> pictures = jpeg_files_of(typed);
            if (pictures.empty()) {
                plan.notes.push_back("kirimon: " + typed +
                                     ": a folder without JPEG files (.jpg, .jpeg, .jpe, .jfif)");
                plan.skipped = true;
            }
            files.insert(files.end(), pictures.begin(), pictures.end());
        } else if (file.after_dashes && typed.size() > 1 && typed[0] == '-' &&
                   typed.find('/') == std::string::npos) {
            // Through the file drive, so the program cannot read it as a switch.
            files.push_back("./" + typed);
            dashed.insert(typed);
        } else {
            files.push_back(typed);
        }
    }
    Listings listings;
    if (files.size() == 1 && !folder_given) {
        plan_single(plan, files[0], input, listings);
        if (files[0] != line.files[0].typed && !plan.host_folder.empty()) {
            plan.file_typed = line.files[0].typed;
            plan.typed_folder.clear();
        }
    } else if (!files.empty() || folder_given) {
        plan_several(plan, files, input, listings);
        // Named as typed, without the "./" that kept them from being switches.
        auto as_typed = [&](std::string& shown) {
            if (!dashed.empty() && shown.rfind("./-", 0) == 0)
                shown.erase(0, 2);
        };
        for (auto& named : plan.listed_names)
            as_typed(named.second);
        for (auto& file : plan.run_files)
            as_typed(file.second);
    }
    for (size_t i = line.switches_before_file; i < line.switches.size(); ++i)
        plan.program_arguments.push_back({line.switches[i], false});
    return plan;
}

KirimonPlan plan_rest(const KirimonPlan& plan, const std::vector<std::pair<std::string, std::string>>& files)
{
    KirimonPlan rest = plan;
    rest.notes.clear();
    rest.refusal.reset();
    rest.skipped = false;
    rest.several = true;
    rest.file_typed.clear();
    rest.host_folder.clear();
    rest.typed_folder.clear();
    rest.missing.clear();
    without_file_drive(rest.config);
    machine::ListedDrive drive{file_drive, {}};
    std::set<std::string> taken;
    rest.listed_names.clear();
    std::map<std::string, std::string> named_before; // host path -> DOS name
    for (const machine::ListedDrive& before : plan.config.listed_drives)
        for (const machine::ListedFile& f : before.files)
            named_before.emplace(f.host_path, f.dos_name);
    for (const auto& [host_path, shown] : files) {
        size_t slash = host_path.rfind('/');
        std::string host_name = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
        // The name the file had in the run before, else its own or an alias.
        auto it = named_before.find(host_path);
        std::string name = it == named_before.end() ? "" : it->second;
        if (name.empty()) {
            auto own = cp932_from_utf8(host_name);
            name = own && machine::usable_dos_name(*own, machine::drive_root_name_limit)
                       ? *own
                       : machine::short_alias_among(host_name, taken);
        }
        taken.insert(machine::dos_name_key(name));
        drive.files.push_back({name, host_path});
        rest.listed_names.emplace_back(name, shown);
    }
    rest.config.listed_drives = {std::move(drive)};
    rest.run_files = files;
    ProgramArgument wildcard{std::string(1, file_drive) + ":\\*.*", true};
    if (rest.file_argument < rest.program_arguments.size())
        rest.program_arguments[rest.file_argument] = wildcard;
    else
        rest.program_arguments.push_back(wildcard);
    return rest;
}

std::vector<std::pair<std::string, std::string>> files_of_run(const KirimonPlan& plan)
{
    if (plan.several || plan.file_typed.find_first_of("*?") == std::string::npos || plan.refusal)
        return plan.run_files;
    // The program's own wildcard: expanded as its DOS search returns matches.
    HostInput none;
    KirimonPlan expanded;
    Listings listings;
    plan_several(expanded, {plan.file_typed}, none, listings);
    return expanded.run_files;
}

std::string shown_name_of_host(const KirimonPlan& plan, const machine::Dos& dos, const std::string& host_path)
{
    for (const machine::ListedDrive& drive : plan.config.listed_drives)
        for (const machine::ListedFile& file : drive.files)
            if (file.host_path == host_path)
                return shown_name(plan, dos, std::string(1, drive.letter) + ":\\" + file.dos_name);
    if (!plan.host_folder.empty()) {
        std::string folder = plan.host_folder == "/" ? "" : plan.host_folder;
        if (host_path.rfind(folder + "/", 0) == 0)
            return plan.typed_folder + host_path.substr(folder.size() + 1);
    }
    return host_path.rfind("./", 0) == 0 ? host_path.substr(2) : host_path;
}

std::string shown_name(const KirimonPlan& plan, const machine::Dos& dos, std::string_view dos_path)
{
    bool on_drive = dos_path.size() >= 2 && dos_path[1] == ':' &&
                    std::toupper(static_cast<unsigned char>(dos_path[0])) == file_drive;
    if (on_drive && !plan.config.listed_drives.empty()) {
        std::string_view name = dos_path.substr(2);
        while (!name.empty() && (name[0] == '\\' || name[0] == '/'))
            name.remove_prefix(1);
        for (const auto& [dos_name, shown] : plan.listed_names)
            if (machine::dos_names_equal(dos_name, name))
                return shown;
        return plan.file_typed.empty() ? utf8_of(name) : plan.file_typed;
    }
    auto host = dos.host_path(dos_path);
    if (on_drive && !plan.host_folder.empty()) {
        std::string folder = plan.host_folder == "/" ? "" : plan.host_folder;
        if (host && host->rfind(folder + "/", 0) == 0)
            return plan.typed_folder + host->substr(folder.size() + 1);
        std::string rest = utf8_of(dos_path.substr(2));
        while (!rest.empty() && rest[0] == '\\')
            rest.erase(0, 1);
        std::replace(rest.begin(), rest.end(), '\\', '/');
        return plan.typed_folder + rest;
    }
    if (host)
        return host->rfind("./", 0) == 0 ? host->substr(2) : *host;
    return utf8_of(dos_path);
}

int switch_number(const std::vector<ProgramArgument>& arguments, char letter, int absent)
{
    int value = absent;
    for (const auto& [a, in_cp932] : arguments)
        if (a.size() >= 3 && (a[0] == '-' || a[0] == '/') &&
            std::tolower(static_cast<unsigned char>(a[1])) == letter && a[2] >= '0' && a[2] <= '9')
            value = std::atoi(a.c_str() + 2);
    return value;
}

int screen_height(int monitor_type)
{
    return monitor_type >= 3 ? 600 : monitor_type >= 1 ? 480 : 400;
}

} // namespace host
