#include "machine/step_pacer.h"

#include <algorithm>
#include <thread>

#if defined(__EMSCRIPTEN__)
#include "machine/wasm/page_wait.h"
#endif

namespace machine {

StepPacer::Clock::time_point StepPacer::book(Clock::time_point now)
{
    if (next_ + slack_ < now)
        next_ = now; // a pause: start again rather than race
    Clock::time_point slot = next_;
    next_ = std::max(slot, now - slack_) + step_;
    return slot;
}

void StepPacer::pace()
{
    Clock::time_point slot = book(Clock::now());
#if defined(__EMSCRIPTEN__)
    // A page's thread must never block: the wait goes back to its event
    // loop, whose timers wake a millisecond or so late, which the schedule
    // makes up at the steps after.
    page_sleep_until(slot);
#else
    if (slot > Clock::now())
        std::this_thread::sleep_until(slot);
#endif
}

void ScrollStatusPacer::status_call(uint32_t display_start, bool interactive)
{
    bool moved = seen_ && display_start != last_start_;
    last_start_ = display_start;
    seen_ = true;
    if (moved && interactive)
        pacer_.pace();
}

} // namespace machine
