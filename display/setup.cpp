/*
 * Prepares the accelerator board and lays a picture out in video memory before drawing. The first
 * of two steps sizes the output, programs a mode where needed and settles the width limit. The
 * second derives the line pitch and the number of lines video memory holds, then either parks
 * lines in EMS or cuts the picture short. Both share g_state.settings and g_display, and the
 * second relies on the memory size and width limit the first leaves there.
 */
#include "display/setup.h"

#include "core/console.h"
#include "core/messages.h"
#include "core/program_state.h"
#include "display/detect.h"
#include "display/display_state.h"
#include "display/ems_store.h"
#include "display/mode.h"
#include "display/window.h"
#include "platform/dos.h"

namespace {

// Default width limit by video memory (rows 1, 2, 4 MB) and screen height
// (columns 400, 480, 600 lines).
constexpr int16_t DEFAULT_WIDTH_LIMIT[3][3] = {
    {640, 640, 640},
    {1300, 1088, 864},
    {2044, 2176, 1628},
};

// In the 2 and 4 MB rows each width leaves a full screen of lines: 2 MB at 1088 pixels of 4 bytes
// holds 481 lines for a 480-line screen. In-between sizes take the lower row, so 3 MB counts as 2
// MB.
int16_t default_width_limit(int16_t memory_mb, int16_t screen_height)
{
    int row = memory_mb >= 4 ? 2 : memory_mb >= 2 ? 1 : 0;
    int column = screen_height >= 600 ? 2 : screen_height >= 480 ? 1 : 0;
    return DEFAULT_WIDTH_LIMIT[row][column];
}

// The unit must be above zero. 641 with unit 4 gives 644 / 4 = 161, then 644.
int16_t round_up(int32_t value, int16_t unit)
{
    return static_cast<int16_t>((value + unit - 1) / unit * unit);
}

} // namespace

RequestedScreen requested_screen(int16_t monitor_type)
{
    if (monitor_type >= 3)
        return {800, 600};
    if (monitor_type >= 1)
        return {640, 480};
    return {640, 400};
}

OutputSize output_size(int16_t mode, int16_t frame_width, int16_t frame_height, RequestedScreen screen)
{
    OutputSize out{mode, frame_width, frame_height, 0};
    int32_t fw = frame_width;
    int32_t fh = frame_height;
    int32_t s = 0;
    switch (mode) {
    case 2:
        out.width = static_cast<int16_t>(fw / 2);
        out.height = static_cast<int16_t>(fh / 2);
        return out;
    case 8:
        out.width = static_cast<int16_t>((fw + 7) / 8);
        out.height = static_cast<int16_t>((fh + 7) / 8);
        return out;
    case 5:
        // A frame of zero width leaves here too, so the division below has a nonzero divisor.
        if (fw <= screen.width) {
            out.mode = 0;
            return out;
        }
        // Only the width sets the scale, so the height may still exceed the screen. 1024 pixels on
        // a 640-pixel screen give s = 80.
        s = screen.width * 128 / fw;
        break;
    case 6: {
        if (fw <= screen.width && fh <= screen.height) {
            out.mode = 0;
            return out;
        }
        // A frame of no height yet (its DNL comes later) cannot set sy.
        int32_t sx = fw > 0 ? screen.width * 128 / fw : 128;
        int32_t sy = fh > 0 ? screen.height * 128 / fh : 128;
        // The smaller scale makes both sides fit: 1000x1000 on 640x480 gives sx = 81 and sy = 61,
        // so 61 is used.
        s = sx < sy ? sx : sy;
        break;
    }
    default:
        return out;
    }
    out.scale = static_cast<int16_t>(s);
    // Adding 127 rounds up, so a partly covered last column or row counts: 1000 pixels at s = 81
    // become 633.
    out.width = static_cast<int16_t>((s * fw + 127) / 128);
    out.height = static_cast<int16_t>((s * fh + 127) / 128);
    return out;
}

int16_t aligned_width_limit(int16_t limit, int16_t unit)
{
    // The line offset registers (CR13 with CR1B bit 4) count 511 units of 4
    // pixels at most: no virtual screen may be wider than that.
    int16_t widest = static_cast<int16_t>(WIDEST_PITCH / unit * unit);
    int16_t aligned = round_up(limit, unit);
    return aligned < widest ? aligned : widest;
}

int16_t virtual_width_for(int16_t width, int16_t unit, int16_t limit, int16_t screen_width)
{
    int16_t virtual_width = round_up(width, unit);
    if (virtual_width > limit)
        virtual_width = limit;
    // The pitch never gets narrower than the screen, whatever the limit.
    if (virtual_width < screen_width)
        virtual_width = screen_width;
    return virtual_width;
}

// A pixel takes 4 bytes and a partial last line is dropped: 1 MB at 640 pixels gives 409 lines.
int16_t vram_lines_for(int16_t memory_mb, int16_t virtual_width)
{
    if (virtual_width <= 0)
        return 0;
    return static_cast<int16_t>(static_cast<int32_t>(memory_mb) * 1048576 /
                                (static_cast<int32_t>(virtual_width) * 4));
}

DisplaySetup begin_display_setup()
{
    ViewerSettings& settings = g_state.settings;
    DisplayGeometry& geometry = g_display.geometry;
    bool first_call = g_display.set_up_once == 0;

    RequestedScreen screen = requested_screen(settings.monitor_type);
    OutputSize out = output_size(settings.output_mode, g_state.frame.width, g_state.frame.height, screen);
    // Stored back because picture_height chooses its row count by this mode; a picture that fits
    // must be treated as unscaled there.
    settings.output_mode = out.mode;
    int16_t width = out.width;
    int16_t height = out.height;

    if (first_call) {
        int16_t slot = detect_board();
        if (slot < 0)
            fatal(msg::accelerator_not_recognised);
        if (settings.detail_level > 1)
            print(msg::trace_ports, slot + 0xE0, slot + 0xE1);
        if (check_chip_id() != 0)
            fatal(msg::alpine_not_found);
    }

    // A small picture steps down from the 800x600 screen: type 3 becomes 1 and 4 becomes 2. The
    // lowered type stays in the settings.
    if (width <= 640 && height <= 480 && settings.monitor_type >= 3)
        settings.monitor_type = static_cast<int16_t>(settings.monitor_type - 2);
    int16_t monitor_type = settings.monitor_type;

    if (g_display.mode_programmed && g_display.programmed_monitor == monitor_type) {
        set_display_start(0, 0);
        select_accelerator_output();
    } else {
        program_mode(monitor_type);
        g_display.programmed_monitor = monitor_type;
        // Set before the vendor check, which can stop the run, because restore_screen writes port
        // 0x6A only when this flag is set.
        g_display.mode_programmed = 1;
        if (first_call) {
            int16_t code = detect_vendor_code();
            if (code < 0)
                fatal(msg::board_not_identified);
            if (settings.detail_level > 1)
                print(msg::trace_vendor_code, code);
        }
        select_accelerator_output();
        int16_t memory_mb = size_video_memory();
        g_display.ports.memory_mb = memory_mb;
        if (first_call && settings.detail_level > 1)
            print(msg::trace_memory, memory_mb);
    }
    int16_t memory_mb = g_display.ports.memory_mb;

    // Zero means no limit has been chosen. The filled-in value stays in the settings, so a later
    // call keeps it.
    if (settings.width_limit == 0)
        settings.width_limit = default_width_limit(memory_mb, geometry.screen_height);

    // Set only once the board checks have passed; the viewer switches outputs and scrolls only
    // when it is set.
    if (first_call)
        g_display.set_up_once = 1;
    return {first_call, out};
}

void finish_display_setup(const DisplaySetup& setup)
{
    ViewerSettings& settings = g_state.settings;
    DisplayGeometry& geometry = g_display.geometry;
    const OutputSize& out = setup.out;
    int16_t width = out.width;
    int16_t height = out.height;
    int16_t memory_mb = g_display.ports.memory_mb;

    int16_t unit = 4;
    if (settings.output_mode == 3)
        unit = static_cast<int16_t>(8 * g_state.frame.max_h);
    // A zero max_h would otherwise cause a division by zero in the rounding.
    if (unit <= 0)
        unit = 4;
    // The limit is aligned first, so that a pitch capped at it is still a multiple of the unit.
    settings.width_limit = aligned_width_limit(settings.width_limit, unit);
    geometry.virtual_width = virtual_width_for(width, unit, settings.width_limit, geometry.screen_width);
    geometry.vram_lines = vram_lines_for(memory_mb, geometry.virtual_width);
    geometry.shown_width = width < geometry.virtual_width ? width : geometry.virtual_width;
    geometry.x_origin =
        width < geometry.screen_width ? static_cast<int16_t>((geometry.screen_width - width) / 2) : 0;

    // A store left from an earlier file would shadow this picture's lines.
    ems_release();
    // start_view reads lines_pushed even without a store, so an old count would shift its scroll
    // range.
    g_display.ems.slots = 0;
    g_display.ems.lines_pushed = 0;
    g_display.ems.lines_held = 0;
    // Drawing an odd half-size picture pushes out one line more than its
    // height tells, so a picture of exactly vram_lines rows needs the store.
    if (pushed_out_slots(height, geometry.vram_lines) > 0 && settings.multi_resource == 0) {
        geometry.shown_height = height;
        // When the setup returns nonzero, the shown height falls back to what video memory holds.
        if (ems_setup() != 0)
            geometry.shown_height = geometry.vram_lines;
    } else {
        geometry.shown_height = height < geometry.vram_lines ? height : geometry.vram_lines;
    }

    // Mode 2 clears regardless of size, mode 1 only when the picture leaves part of the screen
    // uncovered.
    if (settings.clear_mode == 2 ||
        (settings.clear_mode == 1 && (width < geometry.screen_width || height < geometry.screen_height)))
        clear_video_memory();

    if (out.mode == 2 || out.mode == 5 || out.mode == 6) {
        // Half size carries a scale of 0, which must not overwrite the stored factors.
        if (out.mode != 2) {
            geometry.scale_x = out.scale;
            geometry.scale_y = out.scale;
        }
        print(msg::reduced_size, geometry.shown_width, geometry.shown_height);
    }

    // The pitch must match the width from which vram_lines was computed.
    set_pitch(geometry.virtual_width);
}
