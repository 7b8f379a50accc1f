// The keys of a text terminal: the bytes it sends decoded into the
// machine's keys, and the held state of the cursor keys inferred from
// their auto-repeat, since a terminal reports no key releases.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "machine/keys.h"

namespace frontends {

// One key that a terminal's input bytes stand for.
struct TerminalKey {
    machine::Key key = machine::Key::Return;
    char character = 0; // for Key::Character
    bool shift = false;
    bool operator==(const TerminalKey&) const = default;
};

// Turns the bytes a terminal sends into keys: arrows (CSI and SS3 forms,
// with xterm's modifier parameter), the editing keys, TAB, return, space,
// printable ASCII, Ctrl-C (0x03 in raw mode), and ESC on its own, told from
// the start of a sequence by the time that passes without a further byte.
class TerminalKeyDecoder {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto esc_timeout = std::chrono::milliseconds(40);

    // Feeds bytes that arrived at `now`; returns the keys they complete.
    std::vector<TerminalKey> feed(const std::string& bytes, Clock::time_point now);
    // Keys that the passing of time completes (a lone ESC).
    std::vector<TerminalKey> expire(Clock::time_point now);
    // When expire() will next have something to say, if at all.
    std::optional<Clock::time_point> deadline() const;

  private:
    void decode(std::vector<TerminalKey>& keys, bool final);
    std::string pending_;
    Clock::time_point pending_since_{};
};

// A terminal reports no key releases: a cursor key counts as held while its
// auto-repeat keeps arriving. It is held on arrival and let go when no
// repeat came within `hold` of the last arrival; `hold` follows the repeat
// interval the terminal is seen to use (twice the last gap between repeats,
// kept within 80-250 ms; 150 ms until a repeat has been seen). The longer
// delay before the first repeat is not bridged: a single press is a short
// tap, and a key kept down pauses after its first step, as a text cursor
// does, before it moves on with the repeats.
class HeldKeyTracker {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto default_hold = std::chrono::milliseconds(150);
    static constexpr auto min_hold = std::chrono::milliseconds(80);
    static constexpr auto max_hold = std::chrono::milliseconds(250);

    // A cursor key (with SHIFT or not) arrived.
    void arrived(machine::Key key, bool shift, Clock::time_point now, machine::InputSink& sink);
    // Lets go of what has not repeated in time.
    void expire(Clock::time_point now, machine::InputSink& sink);
    // Lets go of everything at once.
    void release_all(machine::InputSink& sink);
    std::optional<Clock::time_point> deadline() const;
    Clock::duration hold() const { return hold_; }

  private:
    std::optional<machine::Key> key_;
    bool shift_ = false;
    Clock::time_point last_{};
    Clock::duration hold_ = default_hold;
};

} // namespace frontends
