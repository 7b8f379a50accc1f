// Waiting in a web page, whose thread must never block or spin: the wait
// goes back to the page's event loop (Asyncify unwinds the program's stack)
// and the machine carries on where it was when the time has come.
#pragma once
#include <chrono>

namespace machine {

void page_sleep_until(std::chrono::steady_clock::time_point when);

} // namespace machine
