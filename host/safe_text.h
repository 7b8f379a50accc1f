// Text for the terminal: a file name may hold control characters that
// would clear the screen or set the terminal's title, so they are shown as
// ls shows them ($'\033'). No I/O.
#pragma once
#include <string>
#include <string_view>

namespace host {

// `text` (UTF-8) with every control character (C0, DEL, C1) and every byte
// that is not UTF-8 written as a $'...' quote of its escape.
std::string escaped_for_terminal(std::string_view text);

} // namespace host
