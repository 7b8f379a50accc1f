// The monitor in a text terminal: the accelerator's picture on the
// terminal's alternate screen in 24-bit colour half-block cells, the 98-side
// screen as the terminal's normal screen, where the console text is. The
// keys come from the same terminal (terminal_keys), and the terminal is
// given back on every way out (terminal_restore).
#pragma once
#include <memory>
#include <string>

#include "frontends/frontend.h"
#include "frontends/terminal_cells.h"
#include "frontends/terminal_keys.h"

namespace frontends {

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
