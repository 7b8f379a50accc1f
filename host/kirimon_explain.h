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

// The line for standard error after a run that ended with `code`
// ("kirimon: photo.jpg: progressive JPEG (SOF2) is not supported"), or ""
// when there is nothing to add (exit 0, or the machine has said why).
std::string explain_run(const KirimonPlan& plan, const machine::Dos& dos, int code);

// The line for a file of a wildcard run that the program passed over.
std::string explain_unopened(const KirimonPlan& plan, const machine::Dos& dos,
                             const machine::Dos::UnopenedMatch& match);

} // namespace host
