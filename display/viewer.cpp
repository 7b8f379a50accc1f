#include "display/viewer.h"

#include "core/console.h"
#include "core/program_state.h"
#include "display/detect.h"
#include "display/display_state.h"
#include "display/ems_store.h"
#include "display/window.h"
#include "platform/dos.h"
#include "platform/pc98.h"

namespace {

constexpr uint8_t KEY_TAB = 0x09;
constexpr uint8_t KEY_RETURN = 0x0D;
constexpr uint8_t KEY_ESC = 0x1B;
constexpr uint8_t KEY_SPACE = 0x20;
constexpr uint8_t KEY_RIGHT = 0x1C;
constexpr uint8_t KEY_LEFT = 0x1D;
constexpr uint8_t KEY_UP = 0x1E;
constexpr uint8_t KEY_DOWN = 0x1F;

// Key group 7 of the keyboard BIOS: bits held while the arrow is down.
constexpr uint8_t HELD_UP = 0x04;
constexpr uint8_t HELD_LEFT = 0x08;
constexpr uint8_t HELD_RIGHT = 0x10;
constexpr uint8_t HELD_DOWN = 0x20;
constexpr uint8_t SHIFT_HELD = 0x01;

enum class Direction { up, down, left, right };

struct ViewState {
    int16_t x;
    int16_t y;
    int16_t xmax;
    int16_t ymin;
    int16_t ymax;
    int16_t b;      // first picture line present in video memory
    int16_t window; // lines on the screen: the smaller of T and SH
    bool scrolling; // swap lines with the EMS store
};

int16_t at_least_zero(int32_t value)
{
    return static_cast<int16_t>(value > 0 ? value : 0);
}

// Whether the accelerator has ever been set up: without it the view moves
// nothing and there is no output to switch.
bool board_set_up()
{
    return g_display.set_up_once != 0;
}

ViewState start_view(bool scrolling)
{
    ViewState v{};
    if (!board_set_up())
        return v;
    const DisplayGeometry& geometry = g_display.geometry;
    const EmsStore& store = g_display.ems;
    int16_t t = picture_height();
    int16_t sw = geometry.screen_width;
    int16_t sh = geometry.screen_height;
    int16_t vram = geometry.vram_lines;

    v.scrolling = scrolling;
    v.window = t < sh ? t : sh;
    v.y = t > sh ? static_cast<int16_t>(t - sh) : 0;
    v.xmax = geometry.shown_width > sw ? static_cast<int16_t>(geometry.shown_width - sw) : 0;

    // Drawing may have pushed one line more out of video memory than the
    // picture's height tells (the last row pair of an odd half-size picture).
    int16_t b = at_least_zero(t - vram);
    if (store.lines_pushed > b)
        b = store.lines_pushed;
    v.b = b;

    if (scrolling) {
        v.ymax = static_cast<int16_t>(geometry.shown_height - v.window);
        v.ymin = at_least_zero(t - store.lines_held);
        // Lines pushed out past the store's slots were never kept, so the
        // store no longer joins up with video memory.
        if (store.lines_pushed > store.slots)
            v.ymin = b;
    } else {
        v.ymax = v.y;
        v.ymin = b;
    }
    if (v.ymin > v.ymax)
        v.ymin = v.ymax;
    if (v.y > v.ymax)
        v.y = v.ymax;
    if (v.y < v.ymin)
        v.y = v.ymin;
    return v;
}

// One pixel in `direction`; false (and no move) at the limit.
bool step(ViewState& v, Direction direction)
{
    int16_t vram = g_display.geometry.vram_lines;
    switch (direction) {
    case Direction::left:
        if (v.x - 1 < 0)
            return false;
        --v.x;
        break;
    case Direction::right:
        if (v.x + 1 > v.xmax)
            return false;
        ++v.x;
        break;
    case Direction::up:
        if (v.y - 1 < v.ymin)
            return false;
        --v.y;
        if (v.scrolling && v.y < v.b) {
            --v.b;
            ems_fetch_lines(v.b, static_cast<int16_t>(v.b + vram), v.b);
        }
        break;
    case Direction::down:
        if (v.y + 1 > v.ymax)
            return false;
        ++v.y;
        if (v.scrolling && v.y + v.window > v.b + vram) {
            ems_fetch_lines(v.b, v.b, static_cast<int16_t>(v.b + vram));
            ++v.b;
        }
        break;
    }
    set_display_start(v.x, v.y);
    return true;
}

uint8_t keyboard_bios(uint8_t function, uint8_t group, uint8_t pc98::KeyboardRegisters::*result)
{
    pc98::KeyboardRegisters r{function, group, 0};
    pc98::int18(r);
    return r.*result;
}

// A cursor key scrolls while it stays down; with SHIFT one pixel per press.
void cursor_scroll(ViewState& v, Direction direction, uint8_t held_bit)
{
    for (;;) {
        if ((keyboard_bios(0x04, 0x07, &pc98::KeyboardRegisters::ah) & held_bit) == 0)
            break;
        step(v, direction);
        flush_key_buffer();
        if (keyboard_bios(0x02, 0, &pc98::KeyboardRegisters::al) & SHIFT_HELD)
            break;
    }
    flush_key_buffer();
}

// A digit key scrolls until any key is pressed or the limit is reached.
void digit_scroll(ViewState& v, Direction direction)
{
    while (!dos::console_status())
        if (!step(v, direction))
            break;
    if (dos::console_status())
        dos::console_input();
}

void show_98_side()
{
    bool board = board_set_up();
    if (board)
        select_98_output();
    if (dos::console_status())
        dos::console_input();
    dos::console_input();
    if (board)
        select_accelerator_output();
}

int16_t view_loop(bool scrolling)
{
    while (dos::console_status())
        dos::console_input();
    print_char(7);
    ViewState v = start_view(scrolling);

    for (;;) {
        uint8_t key = dos::console_input();
        switch (key) {
        case KEY_UP:
            cursor_scroll(v, Direction::up, HELD_UP);
            break;
        case KEY_DOWN:
            cursor_scroll(v, Direction::down, HELD_DOWN);
            break;
        case KEY_LEFT:
            cursor_scroll(v, Direction::left, HELD_LEFT);
            break;
        case KEY_RIGHT:
            cursor_scroll(v, Direction::right, HELD_RIGHT);
            break;
        case '2':
            digit_scroll(v, Direction::down);
            break;
        case '4':
            digit_scroll(v, Direction::left);
            break;
        case '6':
            digit_scroll(v, Direction::right);
            break;
        case '8':
            digit_scroll(v, Direction::up);
            break;
        case KEY_TAB:
            show_98_side();
            break;
        case KEY_RETURN:
        case KEY_ESC:
        case KEY_SPACE:
            g_state.settings.last_key = key;
            return key;
        default:
            print_char(7);
            break;
        }
    }
}

} // namespace

int16_t picture_height()
{
    const DisplayGeometry& geometry = g_display.geometry;
    const ViewerSettings& settings = g_state.settings;
    int32_t rows = static_cast<int32_t>(g_state.frame.height) + g_state.picture_row_offset;
    int32_t drawn = rows;
    switch (settings.output_mode) {
    case 2:
        drawn = rows / 2;
        break;
    case 8:
        drawn = (rows + 7) / 8;
        break;
    case 5:
    case 6:
        drawn = g_state.fit.next_row;
        // Without -y the last, partly covered row has been written as well.
        if (settings.multi_resource == 0 && g_state.fit.phase_y > 0)
            ++drawn;
        break;
    default:
        break;
    }
    if (settings.multi_resource != 0)
        return static_cast<int16_t>(drawn);
    // A picture taller than video memory drawn without a store: video
    // memory holds its last lines, so the view counts from its real bottom.
    if (g_display.ems.handle == 0 && drawn > geometry.vram_lines && drawn > geometry.shown_height)
        return static_cast<int16_t>(drawn);
    return geometry.shown_height;
}

int16_t view_picture()
{
    return view_loop(false);
}

int16_t view_picture_scrolling()
{
    return view_loop(true);
}

void flush_key_buffer()
{
    for (;;) {
        if (keyboard_bios(0x01, 0, &pc98::KeyboardRegisters::bh) == 0)
            break;
        keyboard_bios(0x00, 0, &pc98::KeyboardRegisters::al);
    }
}
