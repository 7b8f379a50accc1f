// How the kirimon launcher turns a Linux user's command line into the
// program's DOS command line on the default machine: host paths become DOS
// paths on a drive mapped to the file's own folder, several files become
// one wildcard run over a drive that lists exactly them, standard input
// becomes a file of that drive, and names without a code page 932 form are
// given as their DOS aliases (machine/dos_names).
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "machine/machine.h"

namespace machine {
class Dos;
}

namespace host {

// The drive letter the launcher maps; A: is the program's own drive.
constexpr char file_drive = 'B';
// What standard input is called on the DOS side.
constexpr const char* stdin_dos_name = "STDIN.JPG";

struct KirimonPlan {
    enum class Action { Run, Help, Version };
    Action action = Action::Run;
    machine::MachineConfig config;
    // The program's command line (UTF-8; the machine converts it).
    std::vector<std::string> program_arguments;
    // English lines for standard error before the run ("kirimon: ...").
    std::vector<std::string> notes;

    // --- what the English lines after the run need
    bool no_arguments = false;
    bool several = false;     // several files, as one wildcard run on a listed drive
    std::string file_typed;   // the one file argument as given ("" for several)
    std::string host_folder;  // the folder the file drive maps, when one is mapped
    std::string typed_folder; // that folder as the user wrote it ("x/", "/home/me/", "")
    // The names on a listed drive and how to call them in English.
    std::vector<std::pair<std::string, std::string>> listed_names; // DOS name (code page 932), shown name
    // A file the launcher refused before the program could open it, and why.
    std::optional<std::string> refusal;
    // Why the one file argument names nothing, should it not open.
    std::string missing;
};

// What the plan takes from the host besides the file system.
struct HostInput {
    bool stdin_is_terminal = false;
    // A host path of a regular file that holds all of standard input, or
    // nullopt when it could not be copied.
    std::function<std::optional<std::string>()> copy_stdin;
};

KirimonPlan plan_kirimon(const std::vector<std::string>& arguments, const HostInput& input);

// How the user knows the file behind a DOS path (code page 932) of the run:
// as typed, or the typed folder and the host name.
std::string shown_name(const KirimonPlan& plan, const machine::Dos& dos, std::string_view dos_path);

// Why a host path cannot be shown, in English ("is a directory", "is a
// FIFO (named pipe), not a regular file", "permission denied"), or nullopt
// when it is a regular file that can be read.
std::optional<std::string> host_file_problem(const std::string& host_path);

} // namespace host
