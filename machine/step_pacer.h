// How long one step of the viewer's scrolling takes on the machine. On a
// real PC-98 a pass of the viewer's scrolling loop is bounded by the
// keyboard BIOS and the DOS console calls it makes; on the emulated machine
// a pass takes microseconds, so a scroll would race to the edge of the
// picture before the monitor showed it. The machine makes those calls take
// their time instead, only while the host's keyboard drives it (key scripts
// count calls, not time, and are never paced).
#pragma once
#include <chrono>
#include <cstdint>

namespace machine {

// Keeps a schedule of one step per `step`: a call waits for its slot. A
// call that comes late (the view took its time drawing) does not wait, and
// the steps after it catch up on the schedule, so that the average pace
// holds; after a pause longer than `slack` the schedule starts again from
// now instead of racing through the missed slots.
class StepPacer {
  public:
    using Clock = std::chrono::steady_clock;
    explicit StepPacer(Clock::duration step = std::chrono::milliseconds(2),
                       Clock::duration slack = std::chrono::milliseconds(40))
        : step_(step), slack_(slack)
    {
    }
    // Waits until the next slot (sleeping), then books the one after it.
    void pace();
    // The time pace() would wait until at `now`, and books that slot: the
    // clock-free half of pace().
    Clock::time_point book(Clock::time_point now);

  private:
    Clock::duration step_;
    Clock::duration slack_;
    Clock::time_point next_{};
};

// The digit keys scroll until a key arrives, asking the DOS console status
// at every step: a status call that finds the display start moved since
// the previous one is a scroll step and takes its time.
class ScrollStatusPacer {
  public:
    // One console status call; `display_start` is the board's now.
    // `interactive`: the host's keyboard drives the machine.
    void status_call(uint32_t display_start, bool interactive);

  private:
    StepPacer pacer_;
    uint32_t last_start_ = 0;
    bool seen_ = false;
};

} // namespace machine
