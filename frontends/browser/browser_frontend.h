// The monitor in a web page (WebAssembly): the accelerator's picture or the
// 98-side text screen drawn on the page's canvas, keys from the page's
// keyboard with the window front end's meaning (exact held state of the
// cursor keys from keydown and keyup). The page's side is web/kirimon.js.
//
// The page's thread must never block: a wait for a key, and the short waits
// of a held key, go back to the page's event loop (Asyncify), and while the
// program draws the front end lets the page show the picture and take its
// input at the window front end's pace: while it draws, at most 60 times a
// second and never for more than about 4 % of the time; while the picture
// moves (the viewer scrolls), every frame at 60 a second.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "frontends/frontend.h"
#include "machine/keys.h"
#include "machine/view.h"

namespace frontends {

class BrowserFrontend : public machine::View {
  public:
    // Without `keyboard` (a key script types the keys) the page's keys do
    // not reach the machine.
    explicit BrowserFrontend(bool keyboard) : keyboard_(keyboard) {}

    bool has_keyboard() const override { return keyboard_; }
    void refresh(machine::Machine& machine, bool force) override;
    void poll(machine::InputSink& sink) override;
    void wait(machine::InputSink& sink, int timeout_ms) override;
    void shutdown() override {}

  private:
    void show(MonitorFrame frame);
    void deliver(int event, machine::InputSink& sink);
    void release_deferred(machine::InputSink& sink);
    // Delivers the page's waiting input; true when there was any.
    bool take_input(machine::InputSink& sink);
    // Makes a drawing that the pacer put off once it is due.
    void catch_up();

    bool keyboard_;
    PacedRefresh pacing_{60.0};
    machine::Machine* machine_ = nullptr;
    bool shown_ = false;
    bool accelerator_ = false;
    MonitorFrame last_frame_;
    std::vector<uint8_t> rgba_; // the picture as the canvas takes it
    std::string last_text_;
    bool waiting_ = false; // the page has been told that the program waits for a key
    // Cursor keys whose keyup came in the same batch as their keydown: the
    // release is passed on at the next poll, so that the press is seen.
    std::vector<machine::Key> deferred_releases_;
    std::vector<machine::Key> pressed_now_;
};

} // namespace frontends
