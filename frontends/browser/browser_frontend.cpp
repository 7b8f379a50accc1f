#include "frontends/browser/browser_frontend.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <emscripten.h>
#include <iterator>

#include "frontends/text_screen.h"

namespace frontends {

namespace {

using machine::Key;

// The keys as web/kirimon.js numbers them (its KEYS list, in this order).
constexpr Key page_keys[] = {
    Key::Up,    Key::Down,   Key::Left,     Key::Right, Key::Tab, Key::Space, Key::Return, Key::Esc,
    Key::CtrlC, Key::RollUp, Key::RollDown, Key::Ins,   Key::Del, Key::Home,  Key::Comma,  Key::Character,
};

// An input event from the page: what happened in bits 24-27, the key's
// number in bits 8-15, its character in bits 0-7, SHIFT in bit 16.
enum PageEvent { press = 1, key_down = 2, key_up = 3, shift_down = 4, shift_up = 5, blur = 6, stop = 7 };

bool cursor(Key key)
{
    return key == Key::Up || key == Key::Down || key == Key::Left || key == Key::Right;
}

// clang-format off
// The picture in RGBA, as the canvas's image data holds it: the page puts
// it without a copy of its own.
EM_JS(void, kirimon_show_picture, (const uint8_t* rgba, int width, int height), {
    Module["kirimonPage"].showPicture(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height);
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

void BrowserFrontend::show(MonitorFrame frame)
{
    const bool accelerator = frame.accelerator;
    if (accelerator) {
        if (shown_ && accelerator_ && last_frame_.width == frame.width &&
            last_frame_.height == frame.height && last_frame_.rgb == frame.rgb)
            return;
        const size_t pixels =
            frame.width > 0 && frame.height > 0 ? size_t(frame.width) * size_t(frame.height) : 0;
        rgba_.resize(4 * pixels);
        const uint8_t* rgb = frame.rgb.data();
        uint8_t* rgba = rgba_.data();
        for (size_t p = 0; p < pixels; ++p) {
            rgba[4 * p] = rgb[3 * p];
            rgba[4 * p + 1] = rgb[3 * p + 1];
            rgba[4 * p + 2] = rgb[3 * p + 2];
            rgba[4 * p + 3] = 255;
        }
        kirimon_show_picture(rgba_.data(), frame.width, frame.height);
        last_frame_ = std::move(frame);
        last_text_.clear();
    } else {
        if (shown_ && !accelerator_ && frame.console_text == last_text_)
            return;
        TextScreen screen = layout_console(frame.console_text);
        kirimon_show_text(screen.cells.data(), TextScreen::columns, TextScreen::rows);
        last_text_ = std::move(frame.console_text);
        last_frame_ = MonitorFrame{};
    }
    accelerator_ = accelerator;
    shown_ = true;
}

void BrowserFrontend::refresh(machine::Machine& machine, bool force)
{
    machine_ = &machine;
    auto now = RedrawPacer::Clock::now();
    ScanPosition position = scan_position(machine);
    if (!pacing_.admit(now, position, force))
        return;
    pacing_.drawing(position);
    show(capture_monitor(machine, true));
    // Forced drawings come before a wait, which goes back to the page
    // anyway. The time the page takes to show the picture counts as the
    // drawing's cost.
    if (!force)
        kirimon_yield();
    pacing_.drawn(now, RedrawPacer::Clock::now());
}

void BrowserFrontend::catch_up()
{
    if (machine_ && pacing_.put_off_due(RedrawPacer::Clock::now()))
        refresh(*machine_, false);
}

void BrowserFrontend::deliver(int event, machine::InputSink& sink)
{
    int kind = event >> 24 & 0xF;
    size_t index = static_cast<size_t>(event >> 8 & 0xFF);
    char character = static_cast<char>(event & 0xFF);
    bool shift = (event >> 16 & 1) != 0;
    if (kind == stop) {
        // Leaving or reloading the page, or a new file picked: the host
        // ends the session, as SIGTERM does.
        machine::request_termination(SIGTERM);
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
        machine::release_held_keys(sink);
        return;
    default:
        break;
    }
    if (index >= std::size(page_keys))
        return;
    Key key = page_keys[index];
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
    for (Key k : deferred_releases_)
        sink.key_held(k, false);
    deferred_releases_.clear();
    pressed_now_.clear();
}

bool BrowserFrontend::take_input(machine::InputSink& sink)
{
    bool any = false;
    for (int event; (event = kirimon_take_input()) >= 0; any = true)
        deliver(event, sink);
    return any;
}

void BrowserFrontend::poll(machine::InputSink& sink)
{
    release_deferred(sink);
    take_input(sink);
    catch_up();
}

void BrowserFrontend::wait(machine::InputSink& sink, int timeout_ms)
{
    release_deferred(sink);
    if (!waiting_) {
        waiting_ = true;
        kirimon_set_waiting(1);
    }
    // A drawing put off by the pacer is made when it falls due, as the
    // window does: the wait is cut short for it.
    auto end = RedrawPacer::Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    for (;;) {
        auto now = RedrawPacer::Clock::now();
        auto wake = end;
        wake = pacing_.wake(now, wake);
        int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wake - now).count());
        kirimon_wait_for_input(std::max(ms, 1));
        bool got = take_input(sink);
        catch_up();
        if (got || RedrawPacer::Clock::now() >= end)
            return;
    }
}

} // namespace frontends
