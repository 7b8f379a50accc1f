// English for people who read no Japanese: the kirimon launcher reads the
// program's last console message (its catalogue, core/messages.h, with the
// numbers it carries) and the machine's record of what was opened, and says
// in one line which file it was and what went wrong.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/kirimon_plan.h"
#include "machine/dos.h"

namespace host {

// The values of `line` (console text, UTF-8, without its line end) when it
// is the catalogue message `format` (printf conversions %s %d %u %X with
// flags, width and precision); nullopt when it is not.
std::optional<std::vector<std::string>> match_message(std::string_view format, std::string_view line);

// What the lines about a run need to know besides the console text; plain
// values, so that the web page can fill them from its own state.
struct RunFacts {
    bool no_arguments = false; // the command line held nothing
    bool several = false;      // the files were given as several arguments
    std::string file_typed;    // the file argument as given ("" for several)
    std::string open_file;     // how the user knows the file being read ("" before any)
    std::string failed_name;   // the file whose open failed, as the user knows it
    std::string failed_reason; // why it failed ("no such file", "is a folder, not a picture file")
    int far_heap_kb = 560;
};

// The line for a run that ended with `code` after the program printed
// `console` (UTF-8), or "" when there is nothing to add. No I/O.
std::string explain_console(std::string_view console, int code, const RunFacts& facts);

// English for the program's warnings that do not end a file (EMS too small
// for the whole picture), one line each, about the file `shown_name`.
std::vector<std::string> explain_warnings(std::string_view console, std::string_view shown_name);

// The line for a picture wider than the virtual screen can be (`widest`
// pixels, what virtual_screen_widest gives) in output mode `mode`, judged
// from the console text of its file, or "".
std::string too_wide_line(std::string_view console, std::string_view shown_name, int mode, int widest);
// The widest virtual screen of the program's rule: the -l limit (0: chosen
// by video memory and screen height), in whole units of 4 pixels, or of
// 8 x the largest horizontal sampling factor in mode 3, and at most 2044.
int virtual_screen_widest(int width_limit, int vram_mb, int screen_height, int mode, int max_h_sampling);

// The line for standard error after a run that ended with `code`
// ("kirimon: photo.jpg: progressive JPEG (SOF2) is not supported"), or ""
// when there is nothing to add (exit 0, or the machine has said why).
std::string explain_run(const KirimonPlan& plan, const machine::Dos& dos, int code);

// The line for a file of a wildcard run that the program passed over.
std::string explain_unopened(const KirimonPlan& plan, const machine::Dos& dos,
                             const machine::Dos::UnopenedMatch& match);

} // namespace host
