/*
 * Turns the launcher's command line into an Invocation. parse_invocation() walks the leading
 * options and hands each one to apply(), which checks the value and stores it in the
 * configuration; what remains becomes the program's arguments. The small helpers above apply()
 * parse numbers and quote values for messages. Bad input leaves by throwing OptionError, so a
 * caller never receives a half-filled configuration. Options take effect from left to right, a
 * repeated one replacing the earlier value except for drives, and the rule that joins slot and
 * board is checked only after the last option.
 */
#include "machine/options.h"

#include <algorithm>
#include <cctype>
#include <sys/stat.h>

#include "machine/keyboard.h"
#include "machine/monitor.h"
#include "machine/shown_name.h"

namespace machine {

namespace {

// A value in a message, quoted; one with control characters shown escaped
// as ls shows it (machine/shown_name), so that it cannot act on the terminal.
std::string quoted(const std::string& value)
{
    // shown_name() returns an ordinary value unchanged, and only then are quotes added here; a
    // changed value is used just as it came back.
    const std::string shown = shown_name(value);
    return shown == value ? "'" + value + "'" : shown;
}

// The cast to unsigned char matters: tolower() is undefined for negative values, which bytes above
// 127 become where char is signed.
std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A decimal number from `lowest` to `highest`, digits only.
long decimal(const std::string& option, const std::string& text, long lowest, long highest)
{
    // Nine digits at most keep the value below 2^31, so stol() cannot overflow even where long has
    // 32 bits. Signs and spaces are refused, while leading zeros pass and count towards the nine.
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw OptionError(option + ": " + quoted(text) + " is not a number");
    long value = std::stol(text);
    if (value < lowest || value > highest)
        throw OptionError(option + ": " + text + " is out of range (" + std::to_string(lowest) + "-" +
                          std::to_string(highest) + ")");
    return value;
}

// "0x" and one or two hexadecimal digits.
uint8_t hex_byte(const std::string& option, const std::string& text)
{
    // Lowering the text first lets 0XA8, 0xA8 and 0xa8 all give 168. The length check leaves one
    // or two digits after the prefix, so the result fits a byte.
    std::string t = lower(text);
    if (t.size() < 3 || t.size() > 4 || t.compare(0, 2, "0x") != 0 ||
        !std::all_of(t.begin() + 2, t.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        throw OptionError(option + ": " + quoted(text) + " is not a byte written as 0xNN");
    return static_cast<uint8_t>(std::stoul(t.substr(2), nullptr, 16));
}

// stat() follows symbolic links, so a link to a directory passes. A path that cannot be examined
// counts as no directory.
bool is_directory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Applies one --name=value argument to config, or throws. slot_given is set when a slot is named
// and otherwise left alone, so the caller can carry it across calls.
void apply(MachineConfig& config, const std::string& argument, bool& slot_given)
{
    // Only the first equals sign divides the argument, so a value may hold more of them:
    // --report=a=b.json names the file a=b.json.
    size_t equals = argument.find('=');
    if (equals == std::string::npos)
        throw OptionError("unknown option " + quoted(argument) +
                          " (machine options take the form --name=value)");
    std::string name = argument.substr(0, equals);
    std::string value = argument.substr(equals + 1);
    auto bad = [&] { return OptionError(name + ": " + quoted(value) + " is not a valid value"); };

    if (name == "--board") {
        if (value == "A")
            config.board = PortScheme::A;
        else if (value == "B")
            config.board = PortScheme::B;
        else if (value == "C")
            config.board = PortScheme::C;
        else if (value == "none")
            config.board = PortScheme::None;
        else
            throw bad();
    } else if (name == "--slot") {
        // Even numbers from 0 to 14 pass here, 8 among them. Whether 8 suits the board is left to
        // parse_invocation(), since --board may come later on the command line.
        long slot = decimal(name, value, 0, 14);
        if (slot % 2 != 0)
            throw bad();
        config.slot = static_cast<int>(slot);
        slot_given = true;
    } else if (name == "--chip") {
        config.chip = hex_byte(name, value);
    } else if (name == "--vendor") {
        uint8_t vendor = hex_byte(name, value);
        if (vendor != 0xFA && vendor != 0xB2)
            throw bad();
        config.vendor = vendor;
    } else if (name == "--vram") {
        if (value != "1" && value != "2" && value != "4")
            throw bad();
        // The value is known to be a single digit by now, so subtracting '0' gives the number of
        // megabytes.
        config.vram_mb = value[0] - '0';
    } else if (name == "--ems") {
        if (value == "none") {
            config.ems_present = false;
        } else {
            // Presence is set again so that a page count after an earlier --ems=none brings the
            // driver back. Zero pages still means a driver that is present, unlike none.
            config.ems_present = true;
            config.ems_pages = static_cast<int>(decimal(name, value, 0, 32767));
        }
    } else if (name == "--ems-version") {
        if (value == "4.0")
            config.ems_version = 0x40;
        else if (value == "3.2")
            config.ems_version = 0x32;
        else
            throw bad();
    } else if (name == "--ems-fault") {
        // Cleared first so that a count from an earlier map:N does not linger when a later option
        // picks another fault.
        config.ems_fault_map_call = 0;
        if (value == "frame")
            config.ems_fault = EmsFault::Frame;
        else if (value == "counts")
            config.ems_fault = EmsFault::Counts;
        else if (value == "alloc")
            config.ems_fault = EmsFault::Alloc;
        else if (value.rfind("map:", 0) == 0) {
            config.ems_fault = EmsFault::Map;
            // The text after the four characters of map: is the count, so map:3 gives 3. A bare
            // map: leaves an empty text, which decimal() refuses.
            config.ems_fault_map_call = static_cast<int>(decimal(name, value.substr(4), 1, 100000000));
        } else
            throw bad();
    } else if (name == "--cores") {
        // Zero is refused here because in the configuration it stands for the host's own number,
        // which is had by leaving the option out.
        config.cores = static_cast<int>(decimal(name, value, 1, 1024));
    } else if (name == "--far-heap") {
        // The upper limit is 1048576 KB, which is 1 GB.
        config.far_heap_kb = static_cast<uint32_t>(decimal(name, value, 0, 1024 * 1024));
    } else if (name == "--drive") {
        // Three characters are the least that can hold a letter, a colon and a directory name. The
        // test on length comes first, so the indexing that follows stays in range.
        if (value.size() < 3 || value[1] != ':' || !std::isalpha(static_cast<unsigned char>(value[0])))
            throw OptionError("--drive: " + quoted(value) + " is not L:DIR");
        // Letters are stored in upper case, as the configuration expects, which also makes c: and
        // C: the same drive in the search for duplicates below.
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
        std::string dir = value.substr(2);
        if (!is_directory(dir))
            throw OptionError("--drive: " + quoted(dir) + " is not a directory");
        // A second directory for the same letter is an error, not a replacement. The order in
        // which drives were given is kept.
        for (auto& [l, d] : config.drives)
            if (l == letter)
                throw OptionError(std::string("--drive: drive ") + letter + ": is given twice");
        config.drives.emplace_back(letter, dir);
    } else if (name == "--keys") {
        // The script is parsed here only to find mistakes before the machine starts. The result is
        // dropped and the text itself is stored.
        try {
            parse_key_script(value);
        } catch (const std::invalid_argument& e) {
            throw OptionError("--keys: " + std::string(e.what()));
        }
        config.keys = value;
    } else if (name == "--display") {
        if (value == "auto")
            config.display = FrontendKind::Auto;
        else if (value == "window")
            config.display = FrontendKind::Window;
        else if (value == "terminal")
            config.display = FrontendKind::Terminal;
        else if (value == "none")
            config.display = FrontendKind::None;
        else
            throw bad();
    } else if (name == "--terminal-graphics") {
        if (value == "auto")
            config.terminal_graphics = TerminalGraphicsKind::Auto;
        else if (value == "kitty")
            config.terminal_graphics = TerminalGraphicsKind::Kitty;
        else if (value == "sixel")
            config.terminal_graphics = TerminalGraphicsKind::Sixel;
        else if (value == "blocks")
            config.terminal_graphics = TerminalGraphicsKind::Blocks;
        else
            throw bad();
    } else if (name == "--console") {
        if (value == "utf8")
            config.console = ConsoleMode::Utf8;
        else if (value == "sjis")
            config.console = ConsoleMode::Sjis;
        else
            throw bad();
    } else if (name == "--screenshot") {
        if (value.empty())
            throw OptionError("--screenshot: no file pattern");
        // Checked this early because Monitor::capture() silently returns on an invalid pattern,
        // and the user would get neither pictures nor a message.
        if (!Monitor::valid_pattern(value))
            throw OptionError("--screenshot: " + quoted(value) +
                              " may hold one integer conversion and no other");
        config.screenshot = value;
    } else if (name == "--vram-dump") {
        if (value.empty())
            throw OptionError("--vram-dump: no file name");
        config.vram_dump = value;
    } else if (name == "--report") {
        if (value.empty())
            throw OptionError("--report: no file name");
        config.report = value;
    } else {
        // Only the name is quoted here, whereas an argument without an equals sign is quoted whole
        // above.
        throw OptionError("unknown option " + quoted(name) + "");
    }
}

} // namespace

// Stops at the first argument that does not begin with two dashes, or just after a lone --. For
// example, --slot=4 -- --help sets the slot and passes --help to the program.
Invocation parse_invocation(const std::vector<std::string>& arguments)
{
    Invocation invocation;
    bool slot_given = false;
    // Declared outside the loop because its final value marks where the program's arguments begin.
    size_t i = 0;
    for (; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--") {
            // Steps over the lone -- so that the program does not receive it.
            ++i;
            break;
        }
        if (argument.rfind("--", 0) != 0)
            break;
        // Help and version end the parsing at once: options before them have been checked and can
        // already have thrown, while those after them are not looked at. Both must be tested
        // before apply(), which would refuse them for lacking an equals sign.
        if (argument == "--help") {
            invocation.action = Invocation::Action::Help;
            return invocation;
        }
        if (argument == "--version") {
            invocation.action = Invocation::Action::Version;
            return invocation;
        }
        apply(invocation.config, argument, slot_given);
    }
    // Waits until all options are read, so --slot=8 --board=C works in either order. With
    // --board=none, slot 8 is refused as well.
    if (slot_given && invocation.config.slot == 8 && invocation.config.board != PortScheme::C)
        throw OptionError("--slot: 8 is only possible with --board=C");
    // When the options use up the whole command line, i equals its size and the program gets an
    // empty list.
    invocation.program_arguments.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
    return invocation;
}

// Most values in parentheses repeat the defaults in MachineConfig by hand, and the accepted values
// repeat the checks in apply(). A change to either has to be made here too.
std::string options_help()
{
    return "usage: pc98 [machine options] [--] [program arguments]\n"
           "Runs Kirimon on an emulated PC-98 with a GD5434 accelerator board.\n"
           "\n"
           "  --board=A|B|C|none      port scheme of the accelerator board, or none (A)\n"
           "  --slot=N                slot offset: 0 2 4 6 10 12 14, 8 with --board=C (0)\n"
           "  --chip=0xNN             what the chip-ID register CR27 reads (0xA8)\n"
           "  --vendor=0xFA|0xB2      the board's output-switch code (0xFA)\n"
           "  --vram=1|2|4            video memory in MB (4)\n"
           "  --ems=none|PAGES        EMS 4.0 driver with PAGES free 16 KB pages (2048)\n"
           "  --ems-version=4.0|3.2   the version the EMS driver reports (4.0)\n"
           "  --ems-fault=frame|counts|alloc|map:N\n"
           "                          make that EMS function fail (map:N from the Nth call on)\n"
           "  --far-heap=KB           far-heap memory free to the program (560)\n"
           "  --cores=N               processor cores the program may use; with 2,\n"
           "                          entropy decoding runs on a core of its own, with 3\n"
           "                          or more in pieces on up to 7, with 1 everything\n"
           "                          runs on one (the processors this process may run\n"
           "                          on, up to 8)\n"
           "  --drive=L:DIR           drive letter L is host directory DIR (repeatable)\n"
           "  --keys=SCRIPT           scripted keyboard, comma-separated tokens:\n"
           "                          [shift+]up|down|left|right[*N], tab, space, return,\n"
           "                          esc, ctrl-c, roll-up, roll-down, ins, del, home, comma,\n"
           "                          one printable character, pause:N\n"
           "  --display=auto|window|terminal|none\n"
           "                          front end of the monitor (auto)\n"
           "  --terminal-graphics=auto|kitty|sixel|blocks\n"
           "                          how the terminal draws the picture: asked of the\n"
           "                          terminal, kitty graphics, sixels, half blocks (auto)\n"
           "  --console=utf8|sjis     console text as UTF-8 or raw code page 932 (utf8)\n"
           "  --screenshot=PATTERN.png  capture the monitor (PATTERN may hold one %d)\n"
           "  --vram-dump=FILE.png    all of video memory as one picture at exit\n"
           "  --report=FILE.json      the machine's final state at exit\n"
           "  --help                  this text\n"
           "  --version               the version\n";
}

// Ends with its own newline, as the help text does, so it can be printed as it is.
std::string version_text()
{
    return "pc98 (Kirimon) 1.06\n";
}

} // namespace machine
