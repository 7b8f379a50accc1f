/*
 * Copies what the monitor shows into a MonitorFrame, either the accelerator's picture or the
 * console text, and picks the host view for a requested kind. The devices are read through
 * templates that test for each member at compile time, so a device lacking one yields a default.
 * Selection tries a window, then a terminal, and ends with a view that does nothing, so the result
 * is never null.
 */
#include "machine/frontend.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "machine/dos.h"
#include "machine/monitor.h"
#if !defined(__EMSCRIPTEN__)
#include "machine/frontend_terminal.h"
#include "machine/frontend_window.h"
#endif

namespace machine {

namespace {

// The monitor and the DOS console are read through these, so that a view
// only needs what the two devices offer.
template <class M> bool accelerator_shown(M& monitor)
{
    if constexpr (requires { monitor.accelerator_shown(); })
        return monitor.accelerator_shown();
    else
        return false;
}

template <class M> void read_picture(M& monitor, MonitorFrame& frame)
{
    if constexpr (requires { monitor.accelerator_picture(); }) {
        auto picture = monitor.accelerator_picture();
        frame.width = picture.width;
        frame.height = picture.height;
        frame.rgb = std::move(picture.rgb);
        // Three bytes per pixel: 640 by 400 needs 768000. Any other length leaves a 0 by 0 frame,
        // so the dimensions never promise more pixels than rgb holds.
        if (frame.rgb.size() != static_cast<size_t>(frame.width) * frame.height * 3) {
            frame.width = frame.height = 0;
            frame.rgb.clear();
        }
    }
}

template <class D> std::string console_text(D& dos)
{
    if constexpr (requires { dos.console_text(); })
        return std::string(dos.console_text());
    else
        return {};
}

#if !defined(__EMSCRIPTEN__)
bool display_server_named()
{
    auto named = [](const char* name) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as unset.
        return value && *value;
    };
    return named("DISPLAY") || named("WAYLAND_DISPLAY");
}
#endif

} // namespace

MonitorFrame capture_monitor(Machine& machine, bool with_text)
{
    MonitorFrame frame;
    frame.accelerator = accelerator_shown(machine.monitor());
    // A rejected picture does not fall back to text: accelerator stays true with an empty frame.
    if (frame.accelerator)
        read_picture(machine.monitor(), frame);
    else if (with_text)
        frame.console_text = console_text(machine.dos());
    return frame;
}

std::unique_ptr<Frontend> make_frontend(FrontendKind kind, bool keyboard)
{
#if defined(__EMSCRIPTEN__)
    // A WebAssembly build has neither a desktop nor a terminal: a page
    // attaches its own view (frontends/browser), and under node there is none.
    (void)kind;
    (void)keyboard;
#else
    if (kind == FrontendKind::Window || (kind == FrontendKind::Auto && display_server_named())) {
        // Under Auto a failed open falls through silently to the terminal test; an explicit Window
        // reports it and gets NoFrontend.
        if (auto window = WindowFrontend::open(keyboard))
            return window;
        if (kind == FrontendKind::Window)
            std::fprintf(stderr, "pc98: no display server answers; the monitor is not shown\n");
    }
    if (kind == FrontendKind::Terminal || (kind == FrontendKind::Auto && isatty(0) && isatty(1))) {
        if (auto terminal = TerminalFrontend::open(keyboard))
            return terminal;
        if (kind == FrontendKind::Terminal)
            std::fprintf(stderr, "pc98: no terminal to draw on; the monitor is not shown\n");
    }
#endif
    return std::make_unique<NoFrontend>();
}

} // namespace machine
