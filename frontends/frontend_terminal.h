// The monitor in a text terminal: the accelerator's picture on the
// terminal's alternate screen in 24-bit colour half-block cells, the 98-side
// screen as the terminal's normal screen, where the console text is.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frontends/frontend.h"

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

// The cells of the picture, scaled to the terminal: each cell is two
// pixels, the upper one in the foreground colour of '▀', the lower in the
// background colour. Pixels stay square on cells twice as tall as wide.
struct CellGrid {
    int columns = 0;
    int rows = 0;
    std::vector<uint32_t> upper; // 0xRRGGBB
    std::vector<uint32_t> lower;
};
CellGrid fit_picture(const MonitorFrame& frame, int columns, int rows);

class TerminalFrontend : public machine::View {
  public:
    // The controlling terminal on standard input and output (or /dev/tty
    // when those are redirected); nullptr when there is none.
    static std::unique_ptr<TerminalFrontend> open(bool keyboard);
    // A view drawing on `output_fd` and reading keys from `input_fd` (both
    // the same terminal). With `hold_console` the machine's standard output
    // and error are held back while the alternate screen is shown and
    // written out when the normal screen is back.
    TerminalFrontend(int input_fd, int output_fd, bool keyboard, bool hold_console);
    ~TerminalFrontend() override;
    TerminalFrontend(const TerminalFrontend&) = delete;
    TerminalFrontend& operator=(const TerminalFrontend&) = delete;

    bool has_keyboard() const override { return keyboard_; }
    void refresh(machine::Machine& machine, bool force) override;
    void poll(machine::InputSink& sink) override;
    void wait(machine::InputSink& sink, int timeout_ms) override;
    void shutdown() override;

    // Draws `frame` now (the machine-free half of refresh()).
    void show(MonitorFrame frame);
    bool alternate_screen() const { return alternate_; }

  private:
    void enter_alternate();
    void leave_alternate();
    void draw_cells(bool everything);
    void write_out(const std::string& bytes);
    bool take_input(machine::InputSink& sink); // true when something reached `sink`
    void pump_console();
    void redraw_if_resized();

    int input_fd_;
    int output_fd_;
    bool keyboard_;
    bool hold_console_;
    bool active_ = true;
    bool alternate_ = false;
    machine::Machine* machine_ = nullptr; // of the last refresh(), to catch up on a skipped one
    bool refresh_skipped_ = false;
    RedrawPacer pacer_{30.0};
    MonitorFrame last_frame_;
    CellGrid shown_; // what the terminal shows now
    int columns_ = 0;
    int rows_ = 0;
    TerminalKeyDecoder decoder_;
    HeldKeyTracker held_;
};

} // namespace frontends
