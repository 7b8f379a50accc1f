// What the machine asks of a view of its monitor on the host (a window, the
// terminal, or nothing): to be shown the monitor now and then, and to hand
// over the host's keyboard. The front ends implement it; the machine and
// its devices know nothing of which one is attached.
#pragma once

#include "machine/keys.h"

namespace machine {

class Machine;

class View {
  public:
    virtual ~View() = default;
    // True when the host's keyboard reaches the machine through this view.
    virtual bool has_keyboard() const = 0;
    // Shows the monitor as it is now: the accelerator's picture while the
    // board's output switch selects it, else the 98-side console text.
    // Called often; draws at most at the display's refresh rate unless
    // `force` is set.
    virtual void refresh(Machine& machine, bool force) = 0;
    // Moves waiting host input into `sink` and returns at once.
    virtual void poll(InputSink& sink) = 0;
    // Waits up to `timeout_ms` for host input, then polls.
    virtual void wait(InputSink& sink, int timeout_ms) = 0;
    // Gives the host its screen and terminal back; safe to call twice.
    virtual void shutdown() = 0;
};

} // namespace machine
