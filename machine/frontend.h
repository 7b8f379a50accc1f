// A view of the monitor on the host: a desktop window, the terminal, or
// nothing. Every front end shows the same monitor; the board knows nothing
// of which one is attached.
#pragma once
#include <memory>

#include "machine/machine.h"

namespace machine {

enum class HostKey {
    Up, Down, Left, Right,
    Tab, Space, Return, Esc, CtrlC,
    RollUp, RollDown, Ins, Del, Home, Comma,
    Character, // a printable ASCII character, given beside it
};

// Where a front end delivers the host's keyboard (the machine's Keyboard).
class InputSink {
public:
    virtual ~InputSink() = default;
    // A key press (auto-repeats arrive as further presses).
    virtual void key_pressed(HostKey key, char character, bool shift) = 0;
    // Exact held state of a cursor key, where the host knows it.
    virtual void key_held(HostKey key, bool held) = 0;
    virtual void shift_held(bool held) = 0;
};

class Frontend {
public:
    virtual ~Frontend() = default;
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

class NoFrontend : public Frontend {
public:
    bool has_keyboard() const override { return false; }
    void refresh(Machine&, bool) override {}
    void poll(InputSink&) override {}
    void wait(InputSink&, int) override {}
    void shutdown() override {}
};

// The front end for --display (auto: window when a display server answers,
// else terminal when stdin and stdout are terminals, else none).
std::unique_ptr<Frontend> make_frontend(FrontendKind kind);

} // namespace machine
