// The keys of the PC-98 keyboard that this machine knows, as a key script
// names them and as the front ends type them from the host's keyboard, and
// the interface through which a front end types them.
#pragma once
#include <initializer_list>

namespace machine {

enum class Key {
    Up,
    Down,
    Left,
    Right,
    Tab,
    Space,
    Return,
    Esc,
    CtrlC,
    RollUp,
    RollDown,
    Ins,
    Del,
    Home,
    Comma,
    Character, // a printable ASCII character, given beside it
};

// Where a front end delivers the host's keyboard (the machine's Keyboard).
class InputSink {
  public:
    virtual ~InputSink() = default;
    // A key press (auto-repeats arrive as further presses).
    virtual void key_pressed(Key key, char character, bool shift) = 0;
    // Exact held state of a cursor key, where the host knows it.
    virtual void key_held(Key key, bool held) = 0;
    virtual void shift_held(bool held) = 0;
};

// Lets go of every key that a front end reports held (the cursor keys and
// SHIFT), for when the host's keyboard focus leaves the view and the
// releases would never arrive.
inline void release_held_keys(InputSink& sink)
{
    for (Key k : {Key::Up, Key::Down, Key::Left, Key::Right})
        sink.key_held(k, false);
    sink.shift_held(false);
}

} // namespace machine
