/*
 * Works out how to draw on a terminal by combining three sources: environment variables, the
 * window size the kernel reports, and the terminal's own replies. probe_terminal starts with the
 * environment and the window size, and returns early if asking could change nothing. Otherwise it
 * switches the input mode, writes the string from probe_questions and collects replies until
 * read_probe_answers reports them complete or the time is up. The input mode is put back before
 * the replies are weighed, and what was not answered falls back to the environment, the terminfo
 * directories or plain blocks.
 */
#include "frontends/terminal_probe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string_view>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "frontends/terminal_restore.h"

namespace frontends {

namespace {

// The kitty graphics query: a one-pixel image that is only checked, never
// stored; a terminal without the protocol ignores the APC string.
constexpr char kitty_query[] = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
// Frame editing: a one-pixel image stored without a word, its frame 1
// edited (the one answer), and the image deleted.
constexpr char kitty_frame_query[] = "\x1b_Gi=32,a=t,s=1,v=1,t=d,f=24,q=2;AAAA\x1b\\"
                                     "\x1b_Gi=32,a=f,r=1,x=0,y=0,s=1,v=1,t=d,f=24;AAAA\x1b\\"
                                     "\x1b_Ga=d,d=I,i=32,q=2\x1b\\";
// The cell size in pixels (CSI 16 t) and the primary device attributes.
constexpr char cell_size_query[] = "\x1b[16t";
constexpr char device_attributes_query[] = "\x1b[c";
// Sets a 24-bit background and asks what the terminal made of it.
constexpr char colour_query[] = "\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m";

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// Whether the terminal description database knows the name.
bool terminfo_knows(const char* term)
{
    // The name becomes part of a file path below, so one with a slash, which could lead out of the
    // terminfo directories, is refused, as is an overlong one.
    if (!term || !*term || std::strchr(term, '/') || std::strlen(term) > 64)
        return false;
    std::string leaf = std::string(1, term[0]) + "/" + term;
    char hex[8];
    // Entries are filed under the first letter or under its hex code, depending on the system:
    // "xterm" is looked for as x/xterm and as 78/xterm.
    std::snprintf(hex, sizeof hex, "%02x/", static_cast<unsigned char>(term[0]));
    std::string hex_leaf = hex + std::string(term);
    std::vector<std::string> dirs = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo",
                                     "/usr/lib/terminfo"};
    if (const char* home = std::getenv("HOME"))
        dirs.push_back(std::string(home) + "/.terminfo");
    if (const char* extra = std::getenv("TERMINFO"))
        dirs.push_back(extra);
    for (const auto& d : dirs)
        if (::access((d + "/" + leaf).c_str(), R_OK) == 0 ||
            ::access((d + "/" + hex_leaf).c_str(), R_OK) == 0)
            return true;
    return false;
}

} // namespace

TerminalColours colours_from_environment(const char* term, const char* colorterm, bool& known)
{
    known = true;
    std::string_view t = term ? term : "";
    std::string_view ct = colorterm ? colorterm : "";
    if (t.empty() || t == "dumb" || t == "unknown")
        return TerminalColours::None;
    if (ct == "truecolor" || ct == "24bit" || contains(t, "direct") || contains(t, "kitty"))
        return TerminalColours::Direct;
    // Only this last case leaves the question open: the palette is a provisional answer that
    // probe_terminal may raise to Direct or lower to None.
    known = false;
    return TerminalColours::Palette256;
}

std::string probe_questions(bool ask_colour, bool ask_kitty)
{
    std::string q;
    if (ask_kitty) {
        q += kitty_query;
        q += kitty_frame_query;
    }
    if (ask_colour)
        q += colour_query;
    q += cell_size_query;
    // Must stay last: its reply ends the wait, so a question placed after it could have its answer
    // missed.
    q += device_attributes_query;
    return q;
}

// Parses everything received so far from the start on each call, so a reply split between two
// reads is recognised once its rest has arrived. Each reply is searched for on its own, so other
// bytes around it, such as typed keys, do no harm.
ProbeAnswers read_probe_answers(const std::string& bytes)
{
    ProbeAnswers a;
    std::string_view s = bytes;
    a.kitty = contains(s, "\x1b_Gi=31;OK");
    // kitty names the frame in its answer (i=32,r=1;OK).
    for (size_t frame = s.find("\x1b_Gi=32"); frame != std::string_view::npos;
         frame = s.find("\x1b_Gi=32", frame + 1)) {
        // Without a terminator yet, the huge count is cut by substr to the rest of the bytes.
        std::string_view answer = s.substr(frame, s.find("\x1b\\", frame) - frame);
        size_t semicolon = answer.find(';');
        a.kitty_frames =
            a.kitty_frames || (semicolon != std::string_view::npos && answer.substr(semicolon + 1) == "OK");
    }
    // DECRQSS: ESC P 1 $ r <the SGR state> ESC \ — with the colour in it
    // when the terminal kept all 24 bits of it.
    size_t dcs = s.find("\x1bP1$r");
    if (dcs != std::string_view::npos) {
        size_t end = s.find("\x1b\\", dcs);
        std::string_view state = s.substr(dcs, end == std::string_view::npos ? s.npos : end - dcs);
        a.direct_colour = contains(state, "1:2:3") || contains(state, "1;2;3");
    }
    size_t cell = s.find("\x1b[6;");
    if (cell != std::string_view::npos) {
        int h = 0, w = 0;
        // Skips the four bytes ESC [ 6 ; to the height, which comes before the width: ESC[6;20;10t
        // gives a cell 10 wide and 20 high.
        size_t i = cell + 4;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            h = h * 10 + (s[i++] - '0');
        if (i < s.size() && s[i] == ';') {
            ++i;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9')
                w = w * 10 + (s[i++] - '0');
            // Both sizes are taken together or not at all, so a width above 0 also vouches for the
            // height.
            if (i < s.size() && s[i] == 't' && w > 0 && h > 0 && w < 1000 && h < 1000) {
                a.cell_width = w;
                a.cell_height = h;
            }
        }
    }
    // Other private replies also begin with ESC [ ?, so the search goes on until one has only
    // digits and semicolons before a closing 'c'.
    size_t da = s.find("\x1b[?");
    while (da != std::string_view::npos) {
        size_t i = da + 3;
        while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';'))
            ++i;
        if (i < s.size() && s[i] == 'c') {
            a.complete = true;
            std::string_view params = s.substr(da + 3, i - da - 3);
            // Parameters are compared whole: 62;4;22 contains sixel's 4, while 62;14 does not.
            size_t start = 0;
            while (start <= params.size()) {
                size_t stop = params.find(';', start);
                std::string_view p = params.substr(start, stop == params.npos ? params.npos : stop - start);
                if (p == "4")
                    a.sixel = true;
                if (stop == params.npos)
                    break;
                start = stop + 1;
            }
            break;
        }
        da = s.find("\x1b[?", da + 3);
    }
    return a;
}

TerminalCapabilities probe_terminal(int input_fd, int output_fd, TerminalGraphics wanted, const char* term,
                                    const char* colorterm, std::chrono::milliseconds timeout)
{
    TerminalCapabilities caps;
    bool colours_known = true;
    caps.colours = colours_from_environment(term, colorterm, colours_known);
    // A first estimate of the cell size, kept if the terminal does not answer the size query.
    // Pixel fields of 0 mean the size is not known; 800 pixels over 80 columns give a width of 10.
    winsize size{};
    if (::ioctl(output_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0 &&
        size.ws_xpixel > 0 && size.ws_ypixel > 0) {
        caps.cell_width = size.ws_xpixel / size.ws_col;
        caps.cell_height = size.ws_ypixel / size.ws_row;
    }
    // Kitty graphics chosen by hand still ask whether frames can be edited.
    bool ask = caps.colours != TerminalColours::None &&
               (wanted == TerminalGraphics::Auto || wanted == TerminalGraphics::Kitty || !colours_known);
    const char* tmux = std::getenv("TMUX");
    bool ask_kitty =
        !(tmux && *tmux) && (wanted == TerminalGraphics::Auto || wanted == TerminalGraphics::Kitty);
    if (!ask) {
        caps.graphics = wanted == TerminalGraphics::Auto ? TerminalGraphics::Blocks : wanted;
        return caps;
    }
    termios before{};
    bool have_termios = ::tcgetattr(input_fd, &before) == 0;
    if (have_termios) {
        termios quiet = before;
        quiet.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        // With both at 0 a read returns at once with whatever is there, so the waiting is done by
        // poll alone, under the deadline.
        quiet.c_cc[VMIN] = 0;
        quiet.c_cc[VTIME] = 0;
        ::tcsetattr(input_fd, TCSANOW, &quiet);
    }
    std::string questions = probe_questions(!colours_known, ask_kitty);
    write_all(output_fd, questions.data(), questions.size());
    std::string answers;
    ProbeAnswers a;
    // One deadline covers all replies together; a terminal that answers in small pieces does not
    // extend it.
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        if (now >= end)
            break;
        // Rounded up, as 0.4 ms cut to 0 would make poll return without waiting.
        int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(end - now).count());
        pollfd p{input_fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            break;
        char buffer[512];
        ssize_t n = ::read(input_fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        answers.append(buffer, static_cast<size_t>(n));
        a = read_probe_answers(answers);
        if (a.complete)
            break;
    }
    if (have_termios)
        ::tcsetattr(input_fd, TCSANOW, &before);
    // The environment's verdict stands if it was certain. Otherwise a confirmed 24-bit colour
    // wins, and without it the palette is kept only for a name found in terminfo.
    if (!colours_known && a.direct_colour)
        caps.colours = TerminalColours::Direct;
    else if (!colours_known && !terminfo_knows(term))
        caps.colours = TerminalColours::None; // a terminal that nothing tells of colour
    if (a.cell_width > 0) {
        caps.cell_width = a.cell_width;
        caps.cell_height = a.cell_height;
    }
    caps.kitty_frames = a.kitty_frames;
    // An explicit choice is kept whatever the replies say; Auto prefers kitty to sixel and sixel
    // to blocks.
    if (wanted != TerminalGraphics::Auto)
        caps.graphics = wanted;
    else if (a.kitty)
        caps.graphics = TerminalGraphics::Kitty;
    else if (a.sixel)
        caps.graphics = TerminalGraphics::Sixel;
    else
        caps.graphics = TerminalGraphics::Blocks;
    return caps;
}

} // namespace frontends
