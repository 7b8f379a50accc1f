// The front ends: views of the machine's monitor on the host (a desktop
// window, the terminal, or nothing), each a machine::View. Here is what they
// share: the choice of one for --display, the monitor read as a frame, and
// the pacing of redraws. Every front end shows the same monitor; the board
// knows nothing of which one is attached.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/view.h"

namespace frontends {

// --display=none, and what the others fall back to: nothing is shown and
// the host's keyboard does not reach the machine.
class NoFrontend : public machine::View {
  public:
    bool has_keyboard() const override { return false; }
    void refresh(machine::Machine&, bool) override {}
    void poll(machine::InputSink&) override {}
    void wait(machine::InputSink&, int) override {}
    void shutdown() override {}
};

// The front end for --display (auto: window when a display server answers,
// else terminal when stdin and stdout are terminals, else none). Without
// `keyboard` (a key script types the keys) the view only shows the monitor.
// `graphics` is how a terminal draws the picture.
std::unique_ptr<machine::View>
make_frontend(machine::FrontendKind kind, bool keyboard = true,
              machine::TerminalGraphicsKind graphics = machine::TerminalGraphicsKind::Auto);

// What the monitor shows at one moment, as a front end draws it.
struct MonitorFrame {
    bool accelerator = false; // the accelerator's picture, else the 98 side
    int width = 0;            // the picture (0 x 0 while no valid mode: black)
    int height = 0;
    std::vector<uint8_t> rgb; // width x height x 3, row by row
    std::string console_text; // the 98-side screen (UTF-8), when asked for
    // Where the picture lies in video memory seen as rows of the pitch: the
    // display start as a column and a row. A scroll moves it; a view that
    // keeps its cells aligned to these coordinates can move what it shows.
    int origin_x = 0;
    int origin_y = 0;
};

// What the monitor scans out, cheap to read at every call: a change of it
// (a scroll, another mode, the output switched) reaches the view at the
// display's refresh rate rather than at the pace of drawing.
struct ScanPosition {
    bool accelerator = false;
    uint32_t start = 0; // display start in pixels
    int pitch = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ScanPosition&) const = default;
};
ScanPosition scan_position(machine::Machine& machine);

// All of video memory as rows of the pitch (the --vram-dump picture), RGB:
// a view that holds this can scroll by moving its window over it.
struct VideoMemoryPicture {
    int width = 0;  // the pitch
    int height = 0; // whole rows of the pitch in video memory
    std::vector<uint8_t> rgb;
};
// Fills `picture` (reusing its storage); false without a board or a pitch.
bool capture_video_memory(machine::Machine& machine, VideoMemoryPicture& picture);

// Reads the monitor of `machine`; the console text only with `with_text`
// and while the 98 side is shown.
MonitorFrame capture_monitor(machine::Machine& machine, bool with_text);

// Paces redrawing: at most `hz` times a second, and never more often than
// keeps the drawing's own cost below `budget` of the time, so that a view
// never slows the program noticeably while it decodes and draws. While the
// picture moves (the display start changes: the viewer scrolls), every
// change is shown at the refresh rate, whatever a drawing costs: then the
// program only waits for keys and steps the display start, on the
// machine's own clock. due() only reads a clock.
class RedrawPacer {
  public:
    using Clock = std::chrono::steady_clock;
    explicit RedrawPacer(double hz, double budget = 0.04)
        : period_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / hz))),
          budget_(budget)
    {
    }
    bool due(Clock::time_point now, bool moving = false) const { return now >= (moving ? frame_ : next_); }
    // A drawing ran from `start` to `end`.
    void drawn(Clock::time_point start, Clock::time_point end)
    {
        auto cost = end - start;
        auto spacing = std::chrono::duration_cast<Clock::duration>(cost / budget_);
        next_ = start + std::max(period_, spacing);
        // Frames keep the display's cadence: one that came a little late
        // does not put the next one off.
        frame_ = start >= frame_ && start < frame_ + period_ ? frame_ + period_ : start + period_;
    }
    Clock::duration period() const { return period_; }
    void set_rate(double hz)
    {
        period_ = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / hz));
    }

  private:
    Clock::duration period_;
    double budget_;
    Clock::time_point next_{};
    Clock::time_point frame_{}; // when the next frame of a moving picture is due
};

// A front end's refreshes through the pacer: whether one is drawn now, and
// one put off kept, so that it is drawn when it falls due (catch-up, and
// the waits for input cut short for it).
class PacedRefresh {
  public:
    using Clock = RedrawPacer::Clock;
    explicit PacedRefresh(double hz) : pacer_(hz) {}
    // A refresh while the monitor scans out `position`: true when it is to
    // be drawn now (forced, or due), false when it is put off.
    bool admit(Clock::time_point now, ScanPosition position, bool force)
    {
        bool moving = position != drawn_position_;
        if (!force && !pacer_.due(now, moving)) {
            put_off_ = true;
            put_off_moving_ = moving;
            return false;
        }
        put_off_ = false;
        return true;
    }
    // The drawing about to be made shows `position`.
    void drawing(ScanPosition position) { drawn_position_ = position; }
    // The drawing ran from `start` to `end`.
    void drawn(Clock::time_point start, Clock::time_point end) { pacer_.drawn(start, end); }
    // A refresh put off has fallen due.
    bool put_off_due(Clock::time_point now) const { return put_off_ && pacer_.due(now, put_off_moving_); }
    // When a wait that would end at `end` ends so that a refresh put off is
    // drawn in time.
    Clock::time_point wake(Clock::time_point now, Clock::time_point end) const
    {
        return put_off_ ? std::min(end, now + pacer_.period()) : end;
    }
    void set_rate(double hz) { pacer_.set_rate(hz); }

  private:
    RedrawPacer pacer_;
    bool put_off_ = false;
    bool put_off_moving_ = false;   // the refresh put off had the picture moving
    ScanPosition drawn_position_{}; // what the monitor scanned out at the last drawing
};

} // namespace frontends
