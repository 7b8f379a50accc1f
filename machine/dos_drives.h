// The kinds of DOS drive behind one interface: a host folder (a --drive
// letter, the current directory, the host's root) and the launcher's list
// of files (several host files, or standard input, in one wildcard run).
// The DOS picks the drive by a path's letter; the drive turns the rest of
// the path (code page 932) into a host path and lists what a search finds.
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace machine {

struct ListedDrive;
struct ListedFile;
struct MachineConfig;

class DosDrive {
  public:
    virtual ~DosDrive() = default;
    // The host path that `path` (below the drive's letter and colon, '\'
    // and '/' as separators) names, or nullopt when it names nothing.
    virtual std::optional<std::string> host_path(std::string_view path) const = 0;
    // The names (code page 932) of the regular files in `folder` that
    // match `pattern` (DOS wildcards), in the order the search returns
    // them; nullopt when the folder does not exist.
    virtual std::optional<std::vector<std::string>> find(std::string_view folder,
                                                         std::string_view pattern) const = 0;
};

// A host folder: each component is found by machine/dos_names (the exact
// name, any case, an alias); ".." stops at the root of a drive (`rooted`)
// and goes on above the current directory.
class FolderDrive : public DosDrive {
  public:
    FolderDrive(std::string base, bool rooted, size_t longest_dos_name)
        : base_(std::move(base)), rooted_(rooted), longest_dos_name_(longest_dos_name)
    {
    }
    std::optional<std::string> host_path(std::string_view path) const override;
    std::optional<std::vector<std::string>> find(std::string_view folder,
                                                 std::string_view pattern) const override;

  private:
    std::string base_;
    bool rooted_;
    size_t longest_dos_name_;
};

// A root that holds exactly the listed files and no folders, listed in
// their own order.
class ListedFilesDrive : public DosDrive {
  public:
    explicit ListedFilesDrive(const ListedDrive& drive) : drive_(drive) {}
    std::optional<std::string> host_path(std::string_view path) const override;
    std::optional<std::vector<std::string>> find(std::string_view folder,
                                                 std::string_view pattern) const override;

  private:
    const ListedDrive& drive_;
    // The files by dos_name_key of their names, made at the first look, so
    // that a run over many files takes time in proportion to their number.
    mutable std::unordered_map<std::string, const ListedFile*> index_;
};

// The drives a configuration gives: each letter's (a listed drive before a
// host folder of the same letter), the current directory for a path
// without a letter and the host's root for one that begins with '\'.
class DosDrives {
  public:
    explicit DosDrives(const MachineConfig& config);
    // The drive `dos_path` is on, with `dos_path` left below its letter
    // and colon; null for a letter that no drive has.
    const DosDrive* drive_of(std::string_view& dos_path) const;

  private:
    std::unordered_map<char, std::unique_ptr<DosDrive>> lettered_;
    FolderDrive current_;
    FolderDrive root_;
};

// The last component of a code page 932 path (after its last '\', '/' or ':').
std::string_view last_component(std::string_view path);

} // namespace machine
