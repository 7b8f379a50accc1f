#include "frontends/browser/browser_frontend.h"

#include <algorithm>
#include <emscripten.h>
#include <iterator>

#include "machine/text_screen.h"

namespace frontends {

namespace {

using machine::HostKey;

// The keys as web/kirimon.js numbers them (its KEYS list, in this order).
constexpr HostKey page_keys[] = {
    HostKey::Up,     HostKey::Down, HostKey::Left,  HostKey::Right,     HostKey::Tab,      HostKey::Space,
    HostKey::Return, HostKey::Esc,  HostKey::CtrlC, HostKey::RollUp,    HostKey::RollDown, HostKey::Ins,
    HostKey::Del,    HostKey::Home, HostKey::Comma, HostKey::Character,
};

// An input event from the page: what happened in bits 24-27, the key's
// number in bits 8-15, its character in bits 0-7, SHIFT in bit 16.
enum PageEvent { press = 1, key_down = 2, key_up = 3, shift_down = 4, shift_up = 5, blur = 6, stop = 7 };

bool cursor(HostKey key)
{
    return key == HostKey::Up || key == HostKey::Down || key == HostKey::Left || key == HostKey::Right;
}

// clang-format off
EM_JS(void, kirimon_show_picture, (const uint8_t* rgb, int width, int height), {
    Module["kirimonPage"].showPicture(HEAPU8.subarray(rgb, rgb + width * height * 3), width, height);
});
EM_JS(void, kirimon_show_text, (const uint32_t* cells, int columns, int rows), {
    Module["kirimonPage"].showText(HEAPU32.subarray(cells >> 2, (cells >> 2) + columns * rows), columns, rows);
});
EM_JS(int, kirimon_take_input, (), {
    return Module["kirimonPage"].takeInput();
});
EM_JS(void, kirimon_set_waiting, (int waiting), {
    Module["kirimonPage"].setWaiting(waiting != 0);
});
// Back to the page's event loop until input comes or the time is up.
EM_ASYNC_JS(void, kirimon_wait_for_input, (int timeout_ms), {
    await Module["kirimonPage"].waitForInput(timeout_ms);
});
// Back to the page's event loop for a moment: the page shows what was drawn
// and takes its input.
EM_ASYNC_JS(void, kirimon_yield, (), {
    await Module["kirimonPage"].yieldToPage();
});
// clang-format on

} // namespace

void BrowserFrontend::show(machine::MonitorFrame frame)
{
    const bool accelerator = frame.accelerator;
    if (accelerator) {
        if (shown_ && accelerator_ && last_frame_.width == frame.width &&
            last_frame_.height == frame.height && last_frame_.rgb == frame.rgb)
            return;
        kirimon_show_picture(frame.rgb.data(), frame.width, frame.height);
        last_frame_ = std::move(frame);
        last_text_.clear();
    } else {
        if (shown_ && !accelerator_ && frame.console_text == last_text_)
            return;
        machine::TextScreen screen = machine::layout_console(frame.console_text);
        kirimon_show_text(screen.cells.data(), machine::TextScreen::columns, machine::TextScreen::rows);
        last_text_ = std::move(frame.console_text);
        last_frame_ = machine::MonitorFrame{};
    }
    accelerator_ = accelerator;
    shown_ = true;
}

void BrowserFrontend::refresh(machine::Machine& machine, bool force)
{
    auto now = machine::RedrawPacer::Clock::now();
    if (!force && !pacer_.due(now))
        return;
    show(machine::capture_monitor(machine, true));
    // Forced drawings come before a wait, which goes back to the page anyway.
    if (!force)
        kirimon_yield();
    pacer_.drawn(now, machine::RedrawPacer::Clock::now());
}

void BrowserFrontend::deliver(int event, machine::InputSink& sink)
{
    int kind = event >> 24 & 0xF;
    size_t index = static_cast<size_t>(event >> 8 & 0xFF);
    char character = static_cast<char>(event & 0xFF);
    bool shift = (event >> 16 & 1) != 0;
    if (kind == stop) {
        machine::request_termination();
        return;
    }
    if (!keyboard_)
        return;
    switch (kind) {
    case shift_down:
    case shift_up:
        sink.shift_held(kind == shift_down);
        return;
    case blur:
        for (HostKey k : {HostKey::Up, HostKey::Down, HostKey::Left, HostKey::Right})
            sink.key_held(k, false);
        sink.shift_held(false);
        return;
    default:
        break;
    }
    if (index >= std::size(page_keys))
        return;
    HostKey key = page_keys[index];
    if (kind == key_down && cursor(key)) {
        sink.shift_held(shift);
        sink.key_held(key, true);
        sink.key_pressed(key, 0, shift);
        std::erase(deferred_releases_, key);
        pressed_now_.push_back(key);
    } else if (kind == key_up && cursor(key)) {
        if (std::find(pressed_now_.begin(), pressed_now_.end(), key) != pressed_now_.end())
            deferred_releases_.push_back(key);
        else
            sink.key_held(key, false);
    } else if (kind == press) {
        sink.key_pressed(key, character, shift);
    } else {
        return;
    }
    if (waiting_) {
        waiting_ = false;
        kirimon_set_waiting(0);
    }
}

void BrowserFrontend::release_deferred(machine::InputSink& sink)
{
    for (HostKey k : deferred_releases_)
        sink.key_held(k, false);
    deferred_releases_.clear();
    pressed_now_.clear();
}

void BrowserFrontend::poll(machine::InputSink& sink)
{
    release_deferred(sink);
    for (int event; (event = kirimon_take_input()) >= 0;)
        deliver(event, sink);
}

void BrowserFrontend::wait(machine::InputSink& sink, int timeout_ms)
{
    release_deferred(sink);
    if (!waiting_) {
        waiting_ = true;
        kirimon_set_waiting(1);
    }
    kirimon_wait_for_input(timeout_ms);
    poll(sink);
}

} // namespace frontends
