// The PC-98 keyboard: one queue of key events behind the keyboard BIOS
// (INT 18h) and the DOS console, the nine redefinable keys of the MS-DOS
// key-definition service (INT DCh), and the scripted keyboard of --keys.
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "machine/keys.h"
#include "machine/step_pacer.h"
#include "platform/pc98.h"

namespace machine {

struct MachineConfig;

// One press of a key; `hold_reads` is how many reads of key group 7 report
// a cursor key as still down.
struct KeyEvent {
    Key key = Key::Return;
    char character = 0; // for Key::Character
    bool shift = false;
    int hold_reads = 1;
};

// One token of a key script: a key press, or a pause of `pause` console
// status calls before the next key.
struct ScriptItem {
    bool is_pause = false;
    int pause = 0;
    KeyEvent event;
};

// Parses a --keys script; throws std::invalid_argument naming the bad token.
std::vector<ScriptItem> parse_key_script(const std::string& script);

// A key definition as INT DCh reads and writes it: the first bytes are what
// the key sends (up to the first zero byte).
using KeyDefinition = std::array<uint8_t, 6>;

// INT DCh key numbers of the nine keys this machine lets programs redefine.
constexpr uint16_t key_number_roll_up = 0x15;
constexpr uint16_t key_number_roll_down = 0x16;
constexpr uint16_t key_number_ins = 0x17;
constexpr uint16_t key_number_del = 0x18;
constexpr uint16_t key_number_up = 0x19;
constexpr uint16_t key_number_left = 0x1A;
constexpr uint16_t key_number_right = 0x1B;
constexpr uint16_t key_number_down = 0x1C;
constexpr uint16_t key_number_home = 0x1D;

class Keyboard : public InputSink {
  public:
    // `bios_call` runs at every keyboard BIOS call, before it is answered
    // (the machine lets the host's keyboard and screen keep up there).
    Keyboard(const MachineConfig& config, std::function<void()> bios_call);

    // --- the queue as the DOS console sees it
    // True with a script: the host's keyboard does not reach the machine.
    bool scripted() const { return scripted_; }
    bool key_waiting() const { return !queue_.empty(); }
    std::optional<KeyEvent> take_key();
    // The bytes a key press sends through the console: its current
    // definition for the nine redefinable keys, else its character code.
    std::vector<uint8_t> console_bytes(const KeyEvent& event) const;
    // The program blocks in a console read with nothing waiting: types the
    // next scripted key. False when the script is used up (or absent).
    bool type_for_blocking_read();
    // One console status call with nothing waiting: counts down a pause and
    // types the key after it when the pause has run out. True when it typed.
    bool type_for_status_call();
    // How many items of the key script have been typed or passed (a
    // launcher that goes on in a new run takes the script from there).
    size_t script_items_used() const { return script_position_; }

    // --- the keyboard BIOS
    void int18(pc98::KeyboardRegisters& registers);

    // --- INT DCh
    void read_definition(uint16_t key_number, uint8_t* six_bytes) const;
    void set_definition(uint16_t key_number, const uint8_t* six_bytes);
    std::optional<KeyDefinition> definition(uint16_t key_number) const;
    // True when all nine keys hold the definitions they had at power-on.
    bool definitions_restored() const;
    static KeyDefinition default_definition(uint16_t key_number);

    // --- InputSink: the interactive front ends
    void key_pressed(Key key, char character, bool shift) override;
    void key_held(Key key, bool held) override;
    void shift_held(bool held) override;

    // The BIOS key buffer holds this many key presses; more are dropped.
    static constexpr size_t buffer_size = 16;

  private:
    struct Hold {
        uint8_t bit;   // key group 7 bit
        int remaining; // reads of group 7 that still report it down
        bool shift;
    };

    void type(const KeyEvent& event);
    uint8_t group7_state();
    void pace_held_key_read();
    bool shift_state() const;

    std::function<void()> bios_call_;
    bool scripted_ = false;
    std::vector<ScriptItem> script_;
    size_t script_position_ = 0;
    int pause_left_ = -1; // status calls still to pass; -1: no pause running
    bool pause_ran_out_ = false;
    std::deque<KeyEvent> queue_;
    std::vector<Hold> holds_;
    uint8_t interactive_group7_ = 0;
    StepPacer held_pacer_; // one step of a held cursor key
    bool interactive_shift_ = false;
    std::array<KeyDefinition, 9> definitions_{};
};

} // namespace machine
