#include "machine/wasm/page_wait.h"

#include <emscripten.h>

namespace {

// The page's own wait (web/kirimon.js) wakes through a message rather than
// straight from a timer, so that a chain of short waits is not held to the
// browsers' 4 ms floor for nested timers; a module without it uses a timer.
// clang-format off
EM_ASYNC_JS(void, kirimon_sleep, (double milliseconds), {
    if (Module["kirimonSleep"])
        await Module["kirimonSleep"](milliseconds);
    else
        await new Promise(resolve => setTimeout(resolve, milliseconds));
});
// clang-format on

} // namespace

namespace machine {

void page_sleep_until(std::chrono::steady_clock::time_point when)
{
    auto left = when - std::chrono::steady_clock::now();
    if (left > std::chrono::steady_clock::duration::zero())
        kirimon_sleep(std::chrono::duration<double, std::milli>(left).count());
}

} // namespace machine
