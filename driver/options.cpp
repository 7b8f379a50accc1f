/*
 * Turns the arguments into fields of g_state.settings and one file argument. parse_command_line
 * takes them in order, hands those that begin with '-' or '/' to apply_option, and ends the run at
 * the first one refused. scan_number writes straight into the settings, so a range check looks at
 * the value already stored, or at the earlier one when the text held no number.
 */
#include "driver/options.h"

#include "core/console.h"
#include "core/messages.h"
#include "core/program_state.h"
#include "core/stop.h"

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool in_range(int16_t value, int16_t low, int16_t high)
{
    return value >= low && value <= high;
}

} // namespace

int16_t scan_number(const char* text, int16_t& value)
{
    while (is_blank(*text))
        ++text;
    if (*text == '\0')
        return -1;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    // A sign with no digit after it also ends here, with `value` untouched.
    if (*text < '0' || *text > '9')
        return 0;
    // Digits beyond the 16-bit range wrap, as an int of the machine does.
    uint16_t number = 0;
    // For "70000" the number goes 7, 70, 700, 7000, 4464. Whatever follows the digits is ignored,
    // so "3x" reads as 3.
    while (*text >= '0' && *text <= '9')
        number = static_cast<uint16_t>(number * 10 + (*text++ - '0'));
    if (negative)
        number = static_cast<uint16_t>(-number);
    value = static_cast<int16_t>(number);
    return 1;
}

bool apply_option(const char* argument)
{
    ViewerSettings& settings = g_state.settings;
    char letter = argument[1];
    if (letter == '\0')
        return false; // a lone '-' or '/'
    if (letter >= 'A' && letter <= 'Z')
        letter = static_cast<char>(letter - 'A' + 'a');
    const char* number = argument + 2;

    switch (letter) {
    case '?':
        print_usage();
        // end_run does not come back, so control cannot fall into the next case.
        end_run(1);
    case 'm': {
        // Text that is no number keeps the mode in force.
        if (scan_number(number, settings.output_mode) < 0)
            return false;
        const int16_t mode = settings.output_mode;
        // With mode 3 in force, -mx passes because 3 is still valid, -m4 is refused, and a bare -m
        // was refused above.
        return mode == 0 || mode == 1 || mode == 2 || mode == 3 || mode == 5 || mode == 6 || mode == 8;
    }
    case 'o':
        return scan_number(number, settings.left_offset) >= 0;
    case 'c':
        return scan_number(number, settings.clear_mode) >= 0 && in_range(settings.clear_mode, 0, 2);
    case 'i': {
        // This option is never refused: a bare -i or a negative number gives level 1, -i0 gives 0,
        // and text that is no number keeps the level.
        int16_t result = scan_number(number, settings.detail_level);
        if (result < 0 || settings.detail_level < 0)
            settings.detail_level = 1;
        return true;
    }
    case 'w':
        return scan_number(number, settings.key_wait) >= 0 && in_range(settings.key_wait, 0, 1);
    case 'l':
        return scan_number(number, settings.width_limit) >= 0 && in_range(settings.width_limit, 640, 2044);
    case 'd':
        // The only option that refuses text that is no number.
        return scan_number(number, settings.monitor_type) == 1 && in_range(settings.monitor_type, 0, 4);
    case 'y':
        settings.multi_resource = -1; // whatever follows the letter
        return true;
    default:
        return false;
    }
}

const char* parse_command_line(int argc, char** argv)
{
    const char* file_argument = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        bool accepted;
        if (argument[0] == '-' || argument[0] == '/') {
            accepted = apply_option(argument);
        } else {
            // A second file argument is refused; several files need a wildcard pattern.
            accepted = file_argument == nullptr;
            if (accepted)
                file_argument = argument;
        }
        if (!accepted)
            fatal(msg::bad_parameter, argument);
    }
    if (file_argument == nullptr)
        fatal(msg::no_file_given);
    return file_argument;
}

void print_banner()
{
    print(msg::banner);
}

void print_usage()
{
    for (const char* line : msg::usage)
        print(line);
}
