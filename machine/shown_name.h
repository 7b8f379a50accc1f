// File names as the machine shows them on standard error or the terminal:
// a name with control characters in it (which could clear the screen or
// set the terminal's title) is shown quoted as ls shows it, 'a'$'\033''b';
// any other name as it is.
#pragma once
#include <string>
#include <string_view>

namespace machine {

std::string shown_name(std::string_view name);

} // namespace machine
