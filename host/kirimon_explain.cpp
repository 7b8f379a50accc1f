// The program's fatal messages in English. Each catalogue text ends the
// run with one exit code; the launcher takes the last console line, and
// when it is that code's message, turns it and its numbers into a reason.
#include "host/kirimon_explain.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "core/messages.h"

namespace host {

namespace {

// The widest picture whose line buffer row (3 bytes a pixel) fits the
// program's signed 16-bit row size.
constexpr long widest_line = 32767 / 3;

// Lives only for one explain_console call: its members are references to that call's locals and
// arguments, so a Context must not be stored or outlive them. The accessors read a missing value
// as 0 instead of indexing past the end.
struct Context {
    const RunFacts& facts;
    const std::string& console;
    const std::vector<std::string>& values;
    // Reads value i as decimal. The accessor has to suit the conversion in the catalogue text:
    // hexadecimal digits read here would stop at the first letter, so "D9" would give 0 where
    // hex() gives 217.
    long number(size_t i) const
    {
        return i < values.size() ? std::strtol(values[i].c_str(), nullptr, 10) : 0;
    }
    // A 16-bit field that the program printed with %d (65535 shows as -1).
    long field(size_t i) const
    {
        // Undoes the sign of a 16-bit value: -25536 becomes 40000, while 640 and anything below
        // -32768 stay as they are.
        long n = number(i);
        return n < 0 && n >= -32768 ? n + 65536 : n;
    }
    long hex(size_t i) const { return i < values.size() ? std::strtol(values[i].c_str(), nullptr, 16) : 0; }
};

// Who the line is about.
enum class Subject {
    none,      // the run as a whole
    argument,  // the argument the message quotes
    open_file, // the file being read
    pattern,   // the file argument as given
    failed,    // the file that did not open
};

// One row of the table in reasons(). `message` supplies the exit code and the text to match,
// `subject` the name put in front, and `say` the reason. `say` may be null when RunFacts already
// carries the reason.
struct Reason {
    const msg::Fatal& message;
    Subject subject;
    std::function<std::string(const Context&)> say;
};

// Formats one or two longs, so a format passed here may hold only long conversions (%ld, %lX).
// With a single conversion the default `b` goes unread, which printf allows. Text beyond 255
// characters is cut.
std::string printf_text(const char* format, long a, long b = 0)
{
    char text[256];
    std::snprintf(text, sizeof(text), format, a, b);
    return text;
}

// Names the frame type from its marker byte. The number in an SOF name is the distance from C0, so
// a marker without a case of its own, such as C8, gives 0xC8 - 0xC0 = 8 and is reported as SOF8.
std::string frame_type(long marker)
{
    switch (marker) {
    case 0xC2:
        return "progressive JPEG (SOF2) is not supported";
    case 0xC3:
        return "lossless JPEG (SOF3) is not supported";
    case 0xC5:
        return "differential sequential JPEG (SOF5) is not supported";
    case 0xC6:
        return "differential progressive JPEG (SOF6) is not supported";
    case 0xC7:
        return "differential lossless JPEG (SOF7) is not supported";
    default:
        return printf_text("JPEG frame type SOF%ld is not supported", marker - 0xC0);
    }
}

// Tells a JPEG of an arithmetic-coded kind from data that has no frame header at all. The two
// ranges leave out CC, which in JPEG defines arithmetic conditioning and starts no frame, so it
// gets the general text.
std::string no_frame(long marker)
{
    if (marker >= 0xC9 && marker <= 0xCB)
        return printf_text("arithmetic-coded JPEG (SOF%ld) is not supported", marker - 0xC0);
    if (marker >= 0xCD && marker <= 0xCF)
        return printf_text("differential arithmetic-coded JPEG (SOF%ld) is not supported", marker - 0xC0);
    return printf_text("no frame header where one was due (marker FF%02lX came instead)", marker);
}

std::string bad_option(const std::string& argument)
{
    // The option letter is the second character, after - or /, and either case is accepted. The
    // unsigned char cast is needed because tolower is undefined for negative values, which bytes
    // of a non-ASCII argument can be. An argument of one character gives 0 and lands in the
    // default case.
    char letter =
        argument.size() > 1 ? static_cast<char>(std::tolower(static_cast<unsigned char>(argument[1]))) : 0;
    switch (letter) {
    case 'm':
        return "the output mode must be 0, 1, 2, 3, 5, 6 or 8 (see kirimon --help)";
    case 'd':
        return "the monitor type must be a number from 0 to 4";
    case 'l':
        return "the width limit must be a number from 640 to 2044";
    case 'c':
        return "the clearing condition must be 0, 1 or 2";
    case 'w':
        return "the key wait must be 0 or 1";
    case 'o':
        return "the left offset needs a number";
    case '-':
        return "not an option of the viewer (the launcher's own are --help and --version)";
    default:
        // A leading / may have been meant as a path, so the text mentions both readings.
        if (!argument.empty() && argument[0] == '/')
            return "neither an option of the viewer nor an existing file (see kirimon --help)";
        return "not an option of the viewer (see kirimon --help)";
    }
}

// The picture size the program printed last (its default line or its trace).
std::optional<long> last_picture_width(const std::string& console)
{
    // Walks the console backwards line by line, so the latest size wins when several pictures were
    // shown. With "ab\ncd\n" the lines looked at are "", "cd" and "ab".
    size_t end = console.size();
    while (end > 0) {
        size_t start = console.rfind('\n', end - 1);
        start = start == std::string::npos ? 0 : start + 1;
        std::string_view line(console.data() + start, end - start);
        if (!line.empty() && line.back() == '\n')
            line.remove_suffix(1);
        for (const char* format : {msg::picture_size, msg::trace_frame_size}) {
            std::string_view f(format);
            if (!f.empty() && f.back() == '\n')
                f.remove_suffix(1);
            // Both formats must have the width as their first conversion, because only value 0 is
            // read.
            if (auto values = match_message(f, line)) {
                long width = std::strtol((*values)[0].c_str(), nullptr, 10);
                return width < 0 ? width + 65536 : width; // a 16-bit field printed with %d
            }
        }
        if (start == 0)
            break;
        // Steps onto the line feed that ends the previous line, which keeps it out of the next
        // line's text. The test for 0 above has to come first, or this would wrap round.
        end = start - 1;
    }
    return std::nullopt;
}

std::string memory(const Context& c)
{
    // One catalogue message covers two causes, told apart by the picture's width. 32767 / 3 is
    // 10922, so a 10923 pixel row needs 32769 bytes and is called too wide; a picture of 10922
    // pixels or fewer, or one whose size was not printed, gets the heap text.
    if (auto width = last_picture_width(c.console); width && *width > widest_line)
        return printf_text("too wide for the line buffer (%ld pixels; at most %ld)", *width, widest_line);
    return "not enough memory for the line buffers (the far heap holds " +
           std::to_string(c.facts.far_heap_kb) + " KB)";
}

// The table that explain_console searches from the top, taking the first row whose exit code and
// text both fit. If two texts could match the same line, their order here decides.
const std::vector<Reason>& reasons()
{
    using S = Subject;
    // Built on the first call and kept for the rest of the program. The rows hold references to
    // the catalogue's messages, so those must be objects of static lifetime, not temporaries.
    static const std::vector<Reason> table = {
        {msg::bad_parameter, S::argument, [](const Context& c) { return bad_option(c.values[0]); }},
        {msg::no_file_given, S::none,
         [](const Context&) { return "no picture file given (see kirimon --help)"; }},
        {msg::file_not_found, S::pattern, [](const Context&) { return "no file matches"; }},
        {msg::cannot_open, S::failed, nullptr}, // said by open_failure()
        {msg::jpeg_ended_midway, S::open_file,
         [](const Context&) { return "the file ends before the picture does (it is cut short)"; }},
        {msg::read_error, S::open_file, [](const Context&) { return "the file could not be read"; }},
        {msg::unsupported_format, S::open_file, [](const Context& c) { return frame_type(c.number(0)); }},
        {msg::no_frame, S::open_file, [](const Context& c) { return no_frame(c.number(0)); }},
        {msg::sof_too_long, S::open_file,
         [](const Context& c) {
             return printf_text("the frame header is too long (%ld bytes)", c.number(0));
         }},
        {msg::bad_precision, S::open_file,
         [](const Context& c) {
             return printf_text("%ld-bit samples are not supported (only 8-bit ones)", c.number(0));
         }},
        {msg::twelve_bit_unsupported, S::open_file,
         [](const Context&) { return "12-bit samples are not supported (only 8-bit ones)"; }},
        {msg::bad_picture_size, S::open_file,
         [](const Context& c) {
             // Width and height are 16-bit fields, so they go through field(): a width printed as
             // -1 is reported as 65535.
             return printf_text("the picture size %ld x %ld is not valid", c.field(0), c.field(1));
         }},
        {msg::too_many_components, S::open_file,
         [](const Context& c) {
             return printf_text("too many colour components (%ld; at most 4)", c.number(0));
         }},
        {msg::bad_h_sampling, S::open_file,
         [](const Context& c) {
             return printf_text("horizontal sampling factor %ld is not valid (1 to 4)", c.number(0));
         }},
        {msg::bad_v_sampling, S::open_file,
         [](const Context& c) {
             return printf_text("vertical sampling factor %ld is not valid (1 to 4)", c.number(0));
         }},
        {msg::bad_quant_id, S::open_file,
         [](const Context& c) {
             return printf_text("the frame names quantisation table %ld (0 to 3 exist)", c.number(0));
         }},
        {msg::unexpected_marker, S::open_file,
         [](const Context& c) {
             return printf_text("marker FF%02lX where the scan header was due", c.number(0));
         }},
        {msg::sos_too_long, S::open_file,
         [](const Context& c) {
             return printf_text("the scan header is too long (%ld bytes)", c.number(0));
         }},
        {msg::too_many_scans, S::open_file,
         [](const Context& c) {
             return printf_text("too many components in one scan (%ld; at most 4)", c.number(0));
         }},
        {msg::undefined_dc_table, S::open_file,
         [](const Context& c) {
             return printf_text("the scan uses DC Huffman table %ld, which is not defined", c.number(0));
         }},
        {msg::undefined_ac_table, S::open_file,
         [](const Context& c) {
             return printf_text("the scan uses AC Huffman table %ld, which is not defined", c.number(0));
         }},
        {msg::undefined_component, S::open_file,
         [](const Context& c) {
             return printf_text("the scan names component %ld, which the frame does not have", c.number(0));
         }},
        {msg::undefined_quant_table, S::open_file,
         [](const Context& c) {
             return printf_text("quantisation table %ld is used but not defined", c.number(0));
         }},
        {msg::uninterpretable_marker, S::open_file,
         [](const Context& c) { return printf_text("unknown marker FF%02lX", c.hex(0)); }},
        {msg::dnl_too_long, S::open_file,
         [](const Context& c) {
             return printf_text("the DNL segment is too long (%ld bytes)", c.number(0));
         }},
        {msg::dri_too_long, S::open_file,
         [](const Context& c) {
             return printf_text("the DRI segment is too long (%ld bytes)", c.number(0));
         }},
        {msg::unknown_colour_space, S::open_file,
         [](const Context&) {
             return "the colour space is not known (only greyscale and three-component YCbCr are shown)";
         }},
        {msg::non_interleave_unsupported, S::open_file,
         [](const Context&) {
             return "colour stored one component per scan (non-interleaved) is not supported";
         }},
        {msg::out_of_memory, S::open_file, memory},
        {msg::dht_too_long, S::open_file,
         [](const Context& c) {
             return printf_text("the DHT segment is too long (%ld bytes)", c.number(0));
         }},
        {msg::bad_dc_table_number, S::open_file,
         [](const Context& c) {
             return printf_text("DC Huffman table number %ld is not valid (0 or 1)", c.number(0));
         }},
        {msg::bad_ac_table_number, S::open_file,
         [](const Context& c) {
             // The number in the message still includes the table class, which JPEG keeps in the
             // upper four bits of the byte: 16 stands for AC table 0. A printed 18 is therefore
             // reported as table 2.
             return printf_text("AC Huffman table number %ld is not valid (0 or 1)", c.number(0) - 16);
         }},
        {msg::too_many_huffman_symbols, S::open_file,
         [](const Context& c) {
             return printf_text("a Huffman table claims too many symbols (%ld)", c.number(0));
         }},
        {msg::dht_too_short, S::open_file,
         [](const Context& c) {
             return printf_text("the DHT segment ends inside a table (%ld bytes)", c.number(0));
         }},
        {msg::dqt_too_long, S::open_file,
         [](const Context& c) {
             return printf_text("the DQT segment is too long (%ld bytes)", c.number(0));
         }},
        {msg::bad_quant_table_number, S::open_file,
         [](const Context& c) {
             return printf_text("quantisation table number %ld is not valid (0 to 3)", c.number(0));
         }},
        {msg::bad_quant_precision, S::open_file,
         [](const Context& c) {
             return printf_text("quantisation table precision %ld is not valid (0 or 1)", c.number(0));
         }},
        {msg::dqt_too_short, S::open_file,
         [](const Context& c) {
             return printf_text("the DQT segment ends inside a table (%ld bytes)", c.number(0));
         }},
        {msg::marker_in_data, S::open_file,
         [](const Context& c) {
             // D9 is JPEG's end-of-image marker, so the data stopped early and need not be
             // damaged. The explicit std::string gives both returns of the lambda one type,
             // without which its return type could not be deduced.
             if (c.hex(0) == 0xD9)
                 return std::string("the compressed data ends before the picture does");
             return printf_text("marker FF%02lX inside the compressed data (the data is damaged)", c.hex(0));
         }},
        {msg::unexpected_marker_in_data, S::open_file,
         [](const Context& c) {
             return printf_text("a restart marker was due in the compressed data, FF%02lX came instead",
                                c.hex(0));
         }},
        {msg::accelerator_not_recognised, S::none,
         [](const Context&) { return "no graphics accelerator board answers (pc98 --board sets one)"; }},
        {msg::alpine_not_found, S::none,
         [](const Context&) { return "the accelerator's chip is not a Cirrus Logic GD5434 (Alpine)"; }},
        {msg::board_not_identified, S::none,
         [](const Context&) { return "the accelerator board cannot be identified (no vendor code works)"; }},
        {msg::ems_map_failed, S::open_file,
         [](const Context&) { return "mapping expanded memory (EMS) failed"; }},
    };
    return table;
}

// Trims line feeds at both ends, so that a catalogue text can be compared with a console line
// whatever breaks surround it. The result is a view into the caller's text and is valid only as
// long as that text.
std::string_view without_line_ends(std::string_view text)
{
    while (!text.empty() && text.front() == '\n')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    return text;
}

// The last line the program printed (a message without a line end of its
// own counts as one).
std::string_view last_line(const std::string& console)
{
    // Trailing line feeds go first, or the last line would be the empty one behind them:
    // "a\nb\n\n" gives "b". An empty console gives an empty view. The result points into
    // `console`, which must stay alive.
    std::string_view text = without_line_ends(console);
    size_t start = text.rfind('\n');
    return start == std::string_view::npos ? text : text.substr(start + 1);
}

// True when the typed argument names just one file, so that it can be quoted back as the user
// wrote it. With several arguments or a wildcard, the name has to come from the file that was
// opened.
bool single_file(const KirimonPlan& plan)
{
    return !plan.several && plan.file_typed.find_first_of("*?") == std::string::npos;
}

// Why the file at `dos_path` did not open.
std::string open_failure(const machine::Dos& dos, const std::string& dos_path)
{
    // Three outcomes: the path maps to a host file with a known problem, it maps but no problem is
    // found, or it maps to nothing. run_facts compares the last text, "no such file", word for
    // word, so the two places must change together.
    if (auto host = dos.host_path(dos_path)) {
        if (auto problem = host_file_problem(*host))
            return *problem;
        return "cannot be opened";
    }
    return "no such file";
}

} // namespace

std::optional<std::vector<std::string>> match_message(std::string_view format, std::string_view line)
{
    // Filled in the order of the conversions, as text; callers turn numbers into integers
    // themselves. `from` compares the format from position f with the line from position l and
    // calls itself for whatever follows a %s.
    std::vector<std::string> values;
    // Backtracking only at %s, the one conversion of unknown length.
    std::function<bool(size_t, size_t)> from = [&](size_t f, size_t l) -> bool {
        while (f < format.size()) {
            if (format[f] != '%') {
                if (l >= line.size() || line[l] != format[f])
                    return false;
                ++f;
                ++l;
                continue;
            }
            // Skips flags, width and precision without checking them, so %02X also accepts one
            // digit or three.
            size_t at = f + 1;
            while (at < format.size() && std::strchr("-+ #0123456789.", format[at]))
                ++at;
            if (at >= format.size())
                return false;
            char conversion = format[at];
            f = at + 1;
            if (conversion == '%') {
                if (l >= line.size() || line[l] != '%')
                    return false;
                ++l;
                continue;
            }
            if (conversion == 's') {
                // Tries the longest text first and shortens it down to the empty one. For the
                // format "%s: %d" and the line "a: b: 7", the first end at which the rest fits
                // gives "a: b" and "7".
                for (size_t end = line.size() + 1; end-- > l;) {
                    values.push_back(std::string(line.substr(l, end - l)));
                    if (from(f, end))
                        return true;
                    values.pop_back();
                }
                return false;
            }
            size_t start = l;
            while (l < line.size() && line[l] == ' ')
                ++l;
            // Taken after the padding and before the sign, so a "%5d" printed as "  -12" yields
            // "-12". A minus sign is accepted for %d alone.
            size_t digits = l;
            if (conversion == 'd' && l < line.size() && line[l] == '-')
                ++l;
            auto digit = [&](char ch) {
                return conversion == 'X' ? std::isxdigit(static_cast<unsigned char>(ch)) != 0
                                         : ch >= '0' && ch <= '9';
            };
            size_t first_digit = l;
            // Takes the whole run of digits and never gives one back, so a catalogue text with a
            // literal digit straight after a number would not match its own output.
            while (l < line.size() && digit(line[l]))
                ++l;
            if (l == first_digit)
                return false;
            (void)start;
            values.push_back(std::string(line.substr(digits, l - digits)));
        }
        // The line must be used up as well as the format. A message followed by further text on
        // the same line is no match.
        return l == line.size();
    };
    if (!from(0, 0))
        return std::nullopt;
    return values;
}

// The order of the tests matters: exits that need no line or have a fixed one, then signals, the
// usage text, the catalogue, and last the general texts for whatever is left.
std::string explain_console(std::string_view console_text, int code, const RunFacts& facts)
{
    if (code == 0 || code == machine::machine_usage_exit || code == 70)
        return ""; // nothing wrong, or the machine has said it (pc98: ...)
    // Has to precede the signal test: the help text gives this exit as 141, which is above 128 and
    // would otherwise be reported as a signal.
    if (code == machine::broken_pipe_exit)
        return "kirimon: standard output was closed before the run ended (broken pipe)";
    // Follows the shell's convention of 128 plus the signal number, so 143 is signal 15. The two
    // signals the help text lists get their symbolic names; others get the system's description
    // from strsignal.
    if (code > 128) {
        int signal_number = code - 128;
        const char* name = signal_number == 1    ? "SIGHUP"
                           : signal_number == 15 ? "SIGTERM"
                                                 : strsignal(signal_number);
        return "kirimon: ended by " + std::string(name);
    }
    // A copy that lasts until the return, because `line` and the Context below both point into it.
    std::string console(console_text);
    std::string_view line = last_line(console);
    // The usage is recognised by its closing line, so entry 14 of msg::usage must stay the line
    // that is printed last. Other endings with code 1 go on to the catalogue.
    if (code == 1 && line == without_line_ends(msg::usage[14])) {
        if (facts.no_arguments)
            return "kirimon: no picture file given; kirimon --help explains the options in English";
        return "kirimon: the usage is shown above; kirimon --help explains it in English";
    }
    for (const Reason& reason : reasons()) {
        // Many messages share an exit code, so the code only narrows the search and the text
        // decides.
        if (reason.message.code != code)
            continue;
        auto values = match_message(without_line_ends(reason.message.format), line);
        if (!values)
            continue;
        Context context{facts, console, *values};
        std::string subject;
        std::string said;
        switch (reason.subject) {
        case Subject::none:
            break;
        case Subject::argument:
            subject = values->empty() ? "" : (*values)[0];
            break;
        case Subject::pattern:
            // With several arguments there is no single name to quote, so the whole sentence is
            // set here and the table's own text is not asked for.
            subject = facts.several ? "" : facts.file_typed;
            if (facts.several)
                said = "none of the files given can be shown";
            break;
        case Subject::open_file:
            // Falls back to the name as typed when no file had been opened yet.
            subject = facts.open_file.empty() ? facts.file_typed : facts.open_file;
            break;
        case Subject::failed:
            subject = facts.failed_name;
            said = facts.failed_reason;
            break;
        }
        // A reason set above wins over the table's. The null check matters for the cannot_open
        // row, which has no function: calling an empty std::function throws.
        if (said.empty() && reason.say)
            said = reason.say(context);
        return "kirimon: " + (subject.empty() ? "" : subject + ": ") + said;
    }
    // Reached only when no catalogue message with code 2 was the last line, which leaves the
    // interrupt. Moved above the loop, it would hide bad options and files that did not open.
    if (code == 2)
        return "kirimon: interrupted (Ctrl-C)";
    return "kirimon: ended with exit code " + std::to_string(code);
}

// Goes through every line, unlike explain_console, because a warning can stand anywhere in the
// output. The results keep the console's order, and a warning printed twice is reported twice.
std::vector<std::string> explain_warnings(std::string_view console, std::string_view shown_name)
{
    std::vector<std::string> lines;
    std::string name(shown_name);
    std::string_view text = console;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a further line feed the rest becomes empty and the loop ends, after the
        // unfinished last line has been looked at too.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line == without_line_ends(msg::ems_all_in_use))
            lines.push_back("kirimon: " + name +
                            ": no expanded memory (EMS) is free, so the picture cannot be scrolled "
                            "past what video memory holds");
        else if (auto values = match_message(without_line_ends(msg::ems_short), line))
            lines.push_back("kirimon: " + name +
                            ": expanded memory (EMS) is too small for the whole picture: only " +
                            (*values)[0] + " lines can be scrolled");
    }
    return lines;
}

int virtual_screen_widest(int width_limit, int vram_mb, int screen_height, int mode, int max_h_sampling)
{
    if (width_limit == 0) {
        // Rows go by video memory (under 2 MB, 2 to 3, 4 and more), columns by screen height
        // (under 480, 480 to 599, 600 and more). 2 MB with 480 lines gives 1088. The 2176 entry is
        // above the maximum and is brought down at the end.
        static const int defaults[3][3] = {{640, 640, 640}, {1300, 1088, 864}, {2044, 2176, 1628}};
        int row = vram_mb >= 4 ? 2 : vram_mb >= 2 ? 1 : 0;
        int column = screen_height >= 600 ? 2 : screen_height >= 480 ? 1 : 0;
        width_limit = defaults[row][column];
    }
    // A sampling factor of 0 falls back to units of 4 pixels even in mode 3, which also keeps the
    // divisions below from dividing by 0.
    int unit = mode == 3 && max_h_sampling > 0 ? 8 * max_h_sampling : 4;
    int widest = 2044 / unit * unit;
    // The limit is rounded up to whole units but the maximum down, so the result is a multiple of
    // the unit and at most 2044. In mode 3 with factor 2 the unit is 16: a limit of 1300 becomes
    // 1312, and 2044 becomes 2032.
    int aligned = (width_limit + unit - 1) / unit * unit;
    return aligned < widest ? aligned : widest;
}

std::string too_wide_line(std::string_view console, std::string_view shown_name, int mode, int pitch)
{
    // -1 means not printed yet; widths read from the console are made unsigned below, so it cannot
    // be mistaken for one of them.
    long width = -1;
    long reduced = -1;
    std::string_view text = console;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        auto field = [](const std::string& value) {
            long n = std::strtol(value.c_str(), nullptr, 10);
            return n < 0 ? n + 65536 : n;
        };
        if (auto values = match_message(without_line_ends(msg::picture_size), line)) {
            width = field((*values)[0]);
            // A new picture starts here, so the reduced size of the one before must not be applied
            // to it. The line returned is about the last picture in the text.
            reduced = -1;
        } else if (auto values = match_message(without_line_ends(msg::reduced_size), line)) {
            reduced = field((*values)[0]);
        }
    }
    if (width < 0 || pitch <= 0)
        return "";
    // The width as drawn: the printed reduced size if there is one, else half rounded down in mode
    // 2 or an eighth rounded up in mode 8. A picture 641 pixels wide counts as 320 or 81, and as
    // 641 in the full-size modes.
    long shown = reduced >= 0 ? reduced : mode == 2 ? width / 2 : mode == 8 ? (width + 7) / 8 : width;
    if ((mode == 5 || mode == 6) && reduced < 0)
        return ""; // it fitted the screen as it is
    // A picture exactly as wide as the virtual screen loses no columns and gets no line.
    if (shown <= pitch)
        return "";
    return "kirimon: " + std::string(shown_name) + ": wider than the virtual screen: the columns past " +
           std::to_string(pitch) + " are not shown; -m5 or -m6 fit the picture to the screen";
}

// Gathers what explain_console needs from the plan and from the machine's record after the run, so
// that explain_console itself does no I/O.
RunFacts run_facts(const KirimonPlan& plan, const machine::Dos& dos, int code)
{
    RunFacts facts;
    facts.no_arguments = plan.no_arguments;
    facts.several = plan.several;
    facts.file_typed = plan.file_typed;
    facts.far_heap_kb = plan.config.far_heap_kb;
    // Left empty when nothing was opened; explain_console then uses the typed name.
    if (!dos.last_open_path().empty())
        facts.open_file = shown_name(plan, dos, dos.last_open_path());
    if (code != 2)
        return facts;
    // Only a failed open needs the file system's word.
    if (plan.refusal) {
        // A refusal recorded in the plan comes first, since it already holds the reason and the
        // machine's record need not be consulted.
        facts.failed_name = plan.file_typed;
        facts.failed_reason = *plan.refusal;
    } else if (!dos.last_open_failed()) {
        // With code 2 and no failed open on record, the path is taken to have been too long to
        // try. An interrupt also passes through here, which does no harm: these two fields are
        // used only when the cannot_open message was the last line.
        facts.failed_name = plan.file_typed;
        facts.failed_reason = "its DOS path is longer than the 127 characters the viewer holds";
    } else {
        facts.failed_name = single_file(plan) ? plan.file_typed : facts.open_file;
        facts.failed_reason = open_failure(dos, dos.last_open_path());
        // For a single file the plan may hold a more exact text about what is missing, and that
        // replaces the general one.
        if (facts.failed_reason == "no such file" && single_file(plan) && !plan.missing.empty())
            facts.failed_reason = plan.missing;
    }
    return facts;
}

std::string explain_run(const KirimonPlan& plan, const machine::Dos& dos, int code)
{
    // To be called after the run, while `dos` still holds its console text and its record of
    // opened files.
    return explain_console(dos.console_text(), code, run_facts(plan, dos, code));
}

std::string explain_unopened(const KirimonPlan& plan, const machine::Dos& dos,
                             const machine::Dos::UnopenedMatch& match)
{
    // The name is the user's own for this DOS path. An untried match was passed over for its
    // length alone; for a tried one the reason is looked up now, so it reflects the host file as
    // it is at this moment.
    std::string subject = shown_name(plan, dos, match.dos_path);
    if (!match.tried)
        return "kirimon: " + subject +
               ": skipped: its DOS path is longer than the 127 characters the viewer holds";
    return "kirimon: " + subject + ": " + open_failure(dos, match.dos_path) + "; skipped";
}

} // namespace host
