// The kirimon launcher's own texts: its English help (the viewer's usage
// text, with -?, stays the program's) and its version.
#pragma once
#include <string>

namespace host {

std::string kirimon_help();
std::string kirimon_version();

} // namespace host
