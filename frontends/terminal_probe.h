// What a text terminal can show, found by asking it: the kitty graphics
// query and whether it edits an image's frame in place (a one-pixel image
// stored, edited and deleted again), the primary device attributes (whose
// 4 means sixel graphics),
// a request for the state of a 24-bit colour (DECRQSS) where the
// environment does not tell, and the size of a cell in pixels. A terminal
// answers in order, so the device attributes' answer, which every terminal
// of the VT100 line gives, closes the questions; a short timeout covers the
// rest. The terminal's name alone decides only that it is no terminal to
// draw on (TERM=dumb, unknown or unset). Inside tmux (TMUX set) the kitty
// questions are not asked: tmux would show their strings in the window's
// title, and its passthrough would carry the questions but not a picture
// drawn without it.
#pragma once
#include <chrono>
#include <string>

namespace frontends {

// --terminal-graphics: how the picture is drawn.
enum class TerminalGraphics { Auto, Kitty, Sixel, Blocks };

enum class TerminalColours { None, Palette256, Direct };

struct TerminalCapabilities {
    TerminalColours colours = TerminalColours::Direct;
    TerminalGraphics graphics = TerminalGraphics::Blocks; // never Auto
    bool kitty_frames = false;                            // kitty graphics edit a frame in place
    int cell_width = 0;                                   // pixels, 0 when not known
    int cell_height = 0;
};

// The colours the environment tells of: COLORTERM=truecolor or 24bit is
// 24-bit; TERM names 256 colours; None for TERM dumb, unknown or unset.
// `known` is false when only asking the terminal can tell 24-bit colour
// from the 256-colour palette.
TerminalColours colours_from_environment(const char* term, const char* colorterm, bool& known);

// The questions, as sent (with `ask_kitty`, the kitty graphics questions;
// with `ask_colour`, the state of a 24-bit colour).
std::string probe_questions(bool ask_colour, bool ask_kitty = true);

// The answers read so far.
struct ProbeAnswers {
    bool complete = false;     // the device attributes have answered
    bool kitty = false;        // the kitty graphics query answered OK
    bool kitty_frames = false; // and the frame edit too
    bool sixel = false;        // the device attributes include 4
    bool direct_colour = false;
    int cell_width = 0;
    int cell_height = 0;
};
ProbeAnswers read_probe_answers(const std::string& bytes);

// Asks the terminal on `input_fd`/`output_fd` (a terminal in any mode: it
// is put in non-canonical mode without echo meanwhile) and waits up to
// `timeout` for the answers. `wanted` other than Auto is taken as it is.
TerminalCapabilities probe_terminal(int input_fd, int output_fd, TerminalGraphics wanted, const char* term,
                                    const char* colorterm,
                                    std::chrono::milliseconds timeout = std::chrono::milliseconds(500));

} // namespace frontends
