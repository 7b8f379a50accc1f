#include "driver/run_loop.h"

#include <cstring>

#include "core/console.h"
#include "core/messages.h"
#include "core/program_state.h"
#include "core/stop.h"
#include "display/display_state.h"
#include "display/ems_store.h"
#include "display/viewer.h"
#include "driver/scan_pipeline.h"
#include "platform/dos.h"

namespace {

constexpr size_t MAX_PATH = sizeof(RunState::path) - 1; // 127, a DOS command line

// First byte of a two-byte code page 932 character: its second byte may be
// 0x5C, which is then no directory separator.
bool is_lead_byte(uint8_t c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// The path of a wildcard match: the directory prefix and the matched name.
// A name that would not fit counts as a file that cannot be opened.
bool build_match_path()
{
    RunState& run = g_state.run;
    size_t name_length = std::strlen(run.search.name);
    if (static_cast<size_t>(run.prefix_length) + name_length > MAX_PATH)
        return false;
    std::memcpy(run.path, run.prefix, static_cast<size_t>(run.prefix_length));
    std::memcpy(run.path + run.prefix_length, run.search.name, name_length + 1);
    return true;
}

bool open_current_path()
{
    int16_t handle = dos::open_file(g_state.run.path);
    if (handle < 0)
        return false;
    g_state.input.file = handle;
    return true;
}

// Name line, decode and draw, close, let the user look, release EMS.
void show_file(const char* name_line)
{
    ViewerSettings& settings = g_state.settings;
    print(name_line, g_state.run.path);
    read_jpeg();
    dos::close_file(g_state.input.file);
    if (settings.key_wait != 0 && settings.detail_level > 0) {
        // A picture taller than video memory holds has lines parked in EMS.
        if (g_display.ems.handle != 0)
            settings.last_key = view_picture_scrolling();
        else
            settings.last_key = view_picture();
    }
    ems_release();
}

} // namespace

bool resolve_file_name(const char* argument)
{
    RunState& run = g_state.run;
    size_t length = std::strlen(argument);
    size_t prefix_length = 0;
    bool dot = false;
    bool wildcard = false;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = static_cast<uint8_t>(argument[i]);
        if (is_lead_byte(c) && i + 1 < length) {
            ++i;
            continue;
        }
        if (c == ':' || c == '\\') {
            prefix_length = i + 1;
            dot = false; // a dot in a directory name does not count
        } else if (c == '.') {
            dot = true;
        } else if (c == '*' || c == '?') {
            wildcard = true;
        }
    }
    const char* extension = dot ? "" : ".jpg";
    if (length + std::strlen(extension) > MAX_PATH)
        return false;
    std::memcpy(run.path, argument, length);
    std::strcpy(run.path + length, extension);
    std::memcpy(run.prefix, argument, prefix_length);
    run.prefix[prefix_length] = '\0';
    run.prefix_length = static_cast<int16_t>(prefix_length);
    run.wildcard = wildcard ? 1 : 0;
    return true;
}

void keep_command_line_settings()
{
    RunState& run = g_state.run;
    const ViewerSettings& settings = g_state.settings;
    run.kept_output_mode = settings.output_mode;
    run.kept_left_offset = settings.left_offset;
    run.kept_monitor_type = settings.monitor_type;
    run.kept_width_limit = settings.width_limit;
}

void reset_between_files()
{
    const RunState& run = g_state.run;
    ViewerSettings& settings = g_state.settings;
    settings.output_mode = run.kept_output_mode;
    settings.left_offset = run.kept_left_offset;
    settings.monitor_type = run.kept_monitor_type;
    settings.width_limit = run.kept_width_limit;
    g_display.ems.handle = 0;
    for (ComponentSpec& c : g_state.frame.components)
        c.dc_predictor = 0;
    g_state.bits = BitReader{};
    g_state.input.bytes_left = 0; // the next byte read refills from the new file
    g_state.input.ahead = 0;
    g_state.restart_interval = 0;
    g_state.restart_countdown = 0;
    g_state.fit = FitAccumulators{};
    // The next picture is a file's first again and sets the display up anew.
    g_state.picture_row_offset = 0;
}

void run_files()
{
    RunState& run = g_state.run;
    ViewerSettings& settings = g_state.settings;
    if (!run.wildcard) {
        if (!open_current_path())
            fatal(msg::cannot_open);
        show_file(msg::file_name);
        end_run(0);
    }

    keep_command_line_settings();
    if (dos::find_first(run.path, &run.search) != 0)
        fatal(msg::file_not_found);
    if (!build_match_path() || !open_current_path())
        fatal(msg::cannot_open);
    show_file(msg::file_name);
    if (settings.last_key == 27)
        end_run(0);

    while (dos::find_next(&run.search) == 0) {
        reset_between_files();
        // Later matches that cannot be opened are passed over silently.
        if (!build_match_path() || !open_current_path())
            continue;
        show_file(msg::next_file_name);
        if (settings.last_key == 27) // ESC ends a wildcard run
            break;
    }
    end_run(0);
}
