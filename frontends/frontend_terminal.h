// The monitor in a text terminal: the accelerator's picture on the
// terminal's alternate screen, pixel for pixel in kitty or sixel graphics
// where the terminal shows pictures (terminal_kitty, terminal_sixel), else
// in half-block cells in 24-bit or 256 colours (terminal_cells); the 98-side
// screen as the terminal's normal screen, where the console text is. What
// the terminal can do is asked of it (terminal_probe). Every frame is one
// synchronized update (DEC private mode 2026; terminals without it ignore
// the marks). Nothing waits for the terminal (terminal_writer): while it
// has not taken the last frame no other is painted, and the one painted
// when it has shows the monitor as it is then, so a slow terminal gets
// fewer frames and the machine keeps its pace. The keys come from the same
// terminal (terminal_keys), and the terminal is given back on every way
// out (terminal_restore).
#pragma once
#include <chrono>
#include <memory>
#include <string>

#include "frontends/frontend.h"
#include "frontends/terminal_cells.h"
#include "frontends/terminal_keys.h"
#include "frontends/terminal_kitty.h"
#include "frontends/terminal_probe.h"
#include "frontends/terminal_sixel.h"
#include "frontends/terminal_writer.h"

namespace frontends {

class TerminalFrontend : public machine::View {
  public:
    // The controlling terminal on standard input and output (or /dev/tty
    // when those are redirected), asked what it can show; nullptr when
    // there is none, or when it shows no colour and no pictures (then
    // `refusal` says why).
    static std::unique_ptr<TerminalFrontend> open(bool keyboard, TerminalGraphics graphics,
                                                  std::string* refusal = nullptr);
    // A view drawing on `output_fd` and reading keys from `input_fd` (both
    // the same terminal) with what `capabilities` tell. With `hold_console`
    // the machine's standard output and error are held back while the
    // alternate screen is shown and written out when the normal screen is
    // back.
    TerminalFrontend(int input_fd, int output_fd, bool keyboard, bool hold_console,
                     TerminalCapabilities capabilities = {});
    ~TerminalFrontend() override;
    TerminalFrontend(const TerminalFrontend&) = delete;
    TerminalFrontend& operator=(const TerminalFrontend&) = delete;

    bool has_keyboard() const override { return keyboard_; }
    void refresh(machine::Machine& machine, bool force) override;
    void poll(machine::InputSink& sink) override;
    void wait(machine::InputSink& sink, int timeout_ms) override;
    void shutdown() override;

    // Draws `frame` now (the machine-free half of refresh()); `memory`, where
    // given, is video memory, which kitty graphics scroll over.
    void show(MonitorFrame frame, const VideoMemoryPicture* memory = nullptr);
    // Writes on, and paints what is owed, until the terminal has taken
    // everything or `limit` has passed (what the machine's own loop does
    // from poll() and wait()); true when nothing waits.
    bool settle(std::chrono::milliseconds limit);
    const TerminalCapabilities& capabilities() const { return caps_; }

  private:
    void enter_alternate();
    void leave_alternate();
    std::string paint_picture();
    // Paints the last frame when the terminal has taken the one before,
    // else leaves it owed.
    void draw();
    void write_out(const std::string& bytes);
    bool take_input(machine::InputSink& sink); // true when something reached `sink`
    // What the terminal has typed, without waiting; a terminal gone ends the
    // session as SIGHUP does.
    void stop_for_view();
    void read_keys(std::string& bytes);
    void terminal_gone();
    void pump_console();
    void redraw_if_resized();

    int input_fd_;
    int output_fd_; // never blocks
    TerminalWriter writer_;
    bool owed_show_ = false;    // the last frame is not painted yet
    bool owed_refresh_ = false; // a refresh came while the terminal was busy
    bool keyboard_;
    bool hold_console_;
    bool active_ = true;
    bool alternate_ = false;
    bool input_gone_ = false;             // hung up: never polled again
    machine::Machine* machine_ = nullptr; // of the last refresh(), to catch up on a skipped one
    PacedRefresh pacing_{60.0};
    TerminalCapabilities caps_;
    MonitorFrame last_frame_;
    VideoMemoryPicture memory_; // for kitty graphics
    bool have_memory_ = false;
    uint32_t kitty_phase_ = 0; // the pixel video memory is unrolled from for kitty
    CellPainter cells_;
    KittyPainter kitty_;
    SixelPainter sixel_;
    int columns_ = 0;
    int rows_ = 0;
    TerminalKeyDecoder decoder_;
    HeldKeyTracker held_;
};

} // namespace frontends
