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
    // The program's command line: the switches as typed, which the machine
    // converts, and the file argument that the plan made in code page 932
    // (an empty one is passed on as typed).
    std::vector<machine::ProgramArgument> program_arguments;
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
    bool as_is = false;
    bool auto_rotate = false;
    bool skipped = false; // a file of several was skipped before the run (it counts as failed)
    // A machine option that is unknown or malformed (the run does not start).
    std::optional<std::string> option_error;
    // The files of a run of several, as host paths with how they are shown,
    // in the order the program meets them (for going on after a bad one).
    std::vector<std::pair<std::string, std::string>> run_files; // host path, shown name
    // Where the file argument stands in program_arguments.
    size_t file_argument = 0;
};

// The plan for the files of a run after the one that failed: a run of
// several over a listed drive, with the same switches. `run_files` as above.
KirimonPlan plan_rest(const KirimonPlan& plan, const std::vector<std::pair<std::string, std::string>>& files);
// The files a run meets in order: those of several, or the matches of the
// program's own wildcard as its DOS search returns them.
std::vector<std::pair<std::string, std::string>> files_of_run(const KirimonPlan& plan);

// A command line as the launcher reads it, before any file is looked at:
// the one place of its rules, which the web page follows too.
struct CommandLine {
    KirimonPlan::Action action = KirimonPlan::Action::Run;
    // Options of the machine ("--display=none" and the rest of pc98's).
    std::vector<std::string> machine_options;
    // The program's switches in the order given, KIRIMON_OPTIONS's first;
    // the file goes after the first `switches_before_file` of them, where
    // the first file argument stood.
    std::vector<std::string> switches;
    size_t switches_before_file = 0;
    struct File {
        std::string typed;
        bool after_dashes = false; // given after "--": a file even if it looks like a switch
    };
    std::vector<File> files;
    bool as_is = false;       // --as-is: every file goes to the program unchanged
    bool auto_rotate = false; // --auto-rotate: the EXIF orientation is applied
    // Words of KIRIMON_OPTIONS that are not options, and so are left out.
    std::vector<std::string> ignored_words;
};

// `environment` holds the words of KIRIMON_OPTIONS (split_options_variable);
// `exists` tells whether a host entry of that name exists, for the "/x"
// rule: an argument that begins with '/' is a switch unless it holds a
// further '/' or names an existing entry.
CommandLine read_command_line(const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment,
                              const std::function<bool(const std::string&)>& exists);
// KIRIMON_OPTIONS's words, split at blanks.
std::vector<std::string> split_options_variable(std::string_view value);
// Whether an argument is one of the program's switches (before "--").
bool is_program_switch(const std::string& argument, const std::function<bool(const std::string&)>& exists);

// What the plan takes from the host besides the file system.
struct HostInput {
    // KIRIMON_OPTIONS, as the environment has it.
    std::string options_variable;
    bool stdin_is_terminal = false;
    // A host path of a regular file that holds all of standard input, or
    // nullopt when it could not be copied.
    std::function<std::optional<std::string>()> copy_stdin;
    // Why the copy failed ("standard input could not be read" when not set).
    std::function<std::string()> stdin_problem;
};

KirimonPlan plan_kirimon(const std::vector<std::string>& arguments, const HostInput& input);

// How the user knows the file behind a DOS path (code page 932) of the run:
// as typed, or the typed folder and the host name.
std::string shown_name(const KirimonPlan& plan, const machine::Dos& dos, std::string_view dos_path);

// How the user knows a host file the program opens.
std::string shown_name_of_host(const KirimonPlan& plan, const machine::Dos& dos,
                               const std::string& host_path);

// Why a host path cannot be shown, in English ("is a directory", "is a
// FIFO (named pipe), not a regular file", "permission denied"), or nullopt
// when it is a regular file that can be read.
std::optional<std::string> host_file_problem(const std::string& host_path);

// The number of the program's last switch `letter` ("-l1024"), or `absent`,
// as the launcher reads it for its English lines.
int switch_number(const std::vector<machine::ProgramArgument>& arguments, char letter, int absent);

// The screen height of monitor type -dN.
int screen_height(int monitor_type);

} // namespace host
