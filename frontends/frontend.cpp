/*
 * Reads the machine's monitor into plain values that a view can draw, and chooses which view is
 * attached. scan_position() gathers a few numbers for the pacing to compare, while
 * capture_monitor() fetches the picture or the console text and capture_video_memory() converts
 * the whole of video memory. None of them keeps state between calls, so the result belongs to the
 * caller. make_frontend() tries a window, then a terminal, as the requested kind allows, and ends
 * with NoFrontend, so its caller gets a view in any case.
 */
#include "frontends/frontend.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "machine/board.h"
#include "machine/dos.h"
#include "machine/monitor.h"
#if !defined(__EMSCRIPTEN__)
#include "frontends/frontend_terminal.h"
#include "frontends/frontend_window.h"
#endif

namespace frontends {

using machine::FrontendKind;
using machine::Machine;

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

// A monitor type without accelerator_picture() compiles too: the frame then stays 0 x 0, which a
// view draws as black.
template <class M> void read_picture(M& monitor, MonitorFrame& frame)
{
    if constexpr (requires { monitor.accelerator_picture(); }) {
        auto picture = monitor.accelerator_picture();
        frame.width = picture.width;
        frame.height = picture.height;
        frame.rgb = std::move(picture.rgb);
        // The painters index rgb by width and height, so a buffer of another size is dropped
        // whole. A 640 x 480 picture must hold 921600 bytes.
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
        return value && *value;
    };
    // A variable that is set but empty counts as no server.
    return named("DISPLAY") || named("WAYLAND_DISPLAY");
}
#endif

} // namespace

ScanPosition scan_position(Machine& machine)
{
    ScanPosition p;
    p.accelerator = accelerator_shown(machine.monitor());
    if (!p.accelerator)
        return p;
    const machine::ScanOut s = machine.board().scan_out();
    p.start = s.start;
    p.pitch = s.pitch;
    // A disabled output, or one not in true colour, reads as 0 x 0. Switching the output therefore
    // makes two positions compare unequal, and the pacer treats that as movement.
    p.width = s.enabled && s.true_colour ? s.width : 0;
    p.height = s.enabled && s.true_colour ? s.height : 0;
    return p;
}

bool capture_video_memory(Machine& machine, VideoMemoryPicture& picture)
{
    const machine::Board& board = machine.board();
    int pitch = board.pitch_pixels();
    if (!board.present() || pitch <= 0 || board.vram().empty())
        return false;
    picture.width = pitch;
    // At four bytes a pixel, a partial last row is left out: 1 MiB at a pitch of 640 gives 1048576
    // / 2560, so 409 rows.
    picture.height = static_cast<int>(board.vram_size() / (4u * static_cast<uint32_t>(pitch)));
    picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
    const uint8_t* in = board.vram().data();
    uint8_t* out = picture.rgb.data();
    size_t pixels = static_cast<size_t>(picture.width) * picture.height;
    for (size_t i = 0; i < pixels; ++i, in += 4, out += 3) {
        // Video memory holds blue first and a fourth byte that is skipped; the picture wants red
        // first.
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
    return true;
}

MonitorFrame capture_monitor(Machine& machine, bool with_text)
{
    MonitorFrame frame;
    frame.accelerator = accelerator_shown(machine.monitor());
    if (frame.accelerator) {
        read_picture(machine.monitor(), frame);
        const machine::ScanOut s = machine.board().scan_out();
        if (s.pitch > 0) {
            // The start is a pixel count: with a pitch of 1024, a start of 10245 is column 5 of
            // row 10. The check on the pitch keeps the division from failing.
            frame.origin_x = static_cast<int>(s.start % static_cast<uint32_t>(s.pitch));
            frame.origin_y = static_cast<int>(s.start / static_cast<uint32_t>(s.pitch));
        }
    } else if (with_text)
        frame.console_text = console_text(machine.dos());
    return frame;
}

std::unique_ptr<machine::View> make_frontend(FrontendKind kind, bool keyboard,
                                             machine::TerminalGraphicsKind graphics)
{
#if defined(__EMSCRIPTEN__)
    // A WebAssembly build has neither a desktop nor a terminal: a page
    // attaches its own view (frontends/browser), and under node there is none.
    (void)kind;
    (void)keyboard;
    (void)graphics;
#else
    if (kind == FrontendKind::Window || (kind == FrontendKind::Auto && display_server_named())) {
        if (auto window = WindowFrontend::open(keyboard))
            return window;
        // Auto goes on to the terminal without a word; an explicit Window says why nothing appears
        // and ends at NoFrontend.
        if (kind == FrontendKind::Window)
            std::fprintf(stderr, "pc98: no display server answers; the monitor is not shown\n");
    }
    if (kind == FrontendKind::Terminal || (kind == FrontendKind::Auto && isatty(0) && isatty(1))) {
        TerminalGraphics how = graphics == machine::TerminalGraphicsKind::Kitty    ? TerminalGraphics::Kitty
                               : graphics == machine::TerminalGraphicsKind::Sixel  ? TerminalGraphics::Sixel
                               : graphics == machine::TerminalGraphicsKind::Blocks ? TerminalGraphics::Blocks
                                                                                   : TerminalGraphics::Auto;
        std::string refusal;
        if (auto terminal = TerminalFrontend::open(keyboard, how, &refusal))
            return terminal;
        // A refusal is printed for Auto as well, but a terminal that is simply absent is mentioned
        // to those who asked for one.
        if (!refusal.empty())
            std::fprintf(stderr, "pc98: %s\n", refusal.c_str());
        else if (kind == FrontendKind::Terminal)
            std::fprintf(stderr, "pc98: no terminal to draw on; the monitor is not shown\n");
    }
#endif
    return std::make_unique<NoFrontend>();
}

} // namespace frontends
