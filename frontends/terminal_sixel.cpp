/*
 * Turns an RGB picture into the bytes that draw it in sixels, centred on the terminal, with
 * libchafa looked up at run time. The first call that asks for the library loads it, and the
 * outcome, good or bad, stays for the life of the process. The painter fits the picture into whole
 * character cells, lets a chafa canvas encode it and puts a cursor move in front. It keeps the
 * last picture and its sizes, so that a repeated call gives an empty string.
 */
#include "frontends/terminal_sixel.h"

#include <algorithm>
#include <chafa.h>
#include <cstdio>
#include <dlfcn.h>

#include "frontends/loaded_symbols.h"

namespace frontends {

namespace {

// The list yields the pointers in ChafaLibrary and their lookup in load_chafa, so a further
// library call in paint() needs its name added here.
#define KIRIMON_CHAFA_FUNCTIONS(X)                                                                           \
    X(chafa_canvas_config_new)                                                                               \
    X(chafa_canvas_config_unref)                                                                             \
    X(chafa_canvas_config_set_geometry)                                                                      \
    X(chafa_canvas_config_set_cell_geometry)                                                                 \
    X(chafa_canvas_config_set_pixel_mode)                                                                    \
    X(chafa_canvas_new)                                                                                      \
    X(chafa_canvas_unref)                                                                                    \
    X(chafa_canvas_draw_all_pixels)                                                                          \
    X(chafa_canvas_print)                                                                                    \
    X(chafa_term_info_new)                                                                                   \
    X(chafa_term_info_unref)                                                                                 \
    X(chafa_term_info_set_seq)                                                                               \
    X(g_string_free)

#define KIRIMON_DECLARE_ENTRY(name) decltype(&::name) name = nullptr;
struct ChafaLibrary {
    KIRIMON_CHAFA_FUNCTIONS(KIRIMON_DECLARE_ENTRY)
};
#undef KIRIMON_DECLARE_ENTRY

ChafaLibrary load_chafa(bool& complete)
{
    ChafaLibrary library;
    complete = false;
    // Debian's run-time name; glib comes with it.
    void* handle = dlopen("libchafa.so.0", RTLD_NOW | RTLD_GLOBAL);
    if (!handle)
        return library;
    complete = true;
    KIRIMON_CHAFA_FUNCTIONS(KIRIMON_RESOLVE_ENTRY)
    return library;
}
#undef KIRIMON_RESOLVE_ENTRY

// The statics are set on the first call only, so a failed load is not tried again. `complete`
// stands first because load_chafa writes to it while `library` is initialized.
const ChafaLibrary* chafa()
{
    static bool complete = false;
    static const ChafaLibrary library = load_chafa(complete);
    return complete ? &library : nullptr;
}

} // namespace

bool sixel_available()
{
    return chafa() != nullptr;
}

SixelPainter::SixelPainter(int cell_width, int cell_height)
    : cell_width_(cell_width > 0 ? cell_width : 10), cell_height_(cell_height > 0 ? cell_height : 20)
{
}

std::string SixelPainter::paint(const std::vector<uint8_t>& rgb, int width, int height, int columns, int rows)
{
    const ChafaLibrary* c = chafa();
    if (!c || width <= 0 || height <= 0 || columns <= 0 || rows <= 0 ||
        rgb.size() < static_cast<size_t>(width) * height * 3)
        return {};
    int size[4] = {width, height, columns, rows};
    // Columns and rows are compared too, so a resized terminal gets the same picture again. After
    // forget() last_ is empty and matches no picture that passed the check above.
    if (std::equal(size, size + 4, last_size_) && rgb == last_)
        return {};
    // The last row stays free: a sixel image that reached it would scroll
    // the screen.
    int room_w = columns * cell_width_, room_h = std::max(rows - 1, 1) * cell_height_;
    int cells_w, cells_h;
    std::vector<uint8_t> padded;
    const uint8_t* pixels = rgb.data();
    int pixels_w = width, pixels_h = height;
    if (width <= room_w && height <= room_h) {
        // Pixel for pixel: the picture in black up to whole cells, so that
        // the canvas is the picture's own size and nothing is resampled.
        cells_w = (width + cell_width_ - 1) / cell_width_;
        cells_h = (height + cell_height_ - 1) / cell_height_;
        pixels_w = cells_w * cell_width_;
        pixels_h = cells_h * cell_height_;
        padded.assign(static_cast<size_t>(pixels_w) * pixels_h * 3, 0);
        // With cells of 10 x 20, a picture of 645 x 410 takes 65 x 21 cells, or 650 x 420 pixels,
        // and starts at 2, 5 in the black.
        int ox = (pixels_w - width) / 2, oy = (pixels_h - height) / 2;
        for (int y = 0; y < height; ++y)
            std::copy_n(&rgb[static_cast<size_t>(y) * width * 3], static_cast<size_t>(width) * 3,
                        &padded[(static_cast<size_t>(y + oy) * pixels_w + ox) * 3]);
        pixels = padded.data();
    } else {
        double s = std::min(static_cast<double>(room_w) / width, static_cast<double>(room_h) / height);
        // Rounded down to whole cells, at least one: 800 x 400 on 40 x 13 cells of 10 x 20 has 400
        // x 240 pixels of room, so s is 0.5 and the image takes 40 x 10 cells.
        cells_w = std::clamp(static_cast<int>(width * s / cell_width_), 1, columns);
        cells_h = std::clamp(static_cast<int>(height * s / cell_height_), 1, std::max(rows - 1, 1));
    }
    ChafaCanvasConfig* config = c->chafa_canvas_config_new();
    c->chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SIXELS);
    c->chafa_canvas_config_set_geometry(config, cells_w, cells_h);
    c->chafa_canvas_config_set_cell_geometry(config, cell_width_, cell_height_);
    ChafaCanvas* canvas = c->chafa_canvas_new(config);
    c->chafa_canvas_config_unref(config);
    if (!canvas)
        return {};
    c->chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, pixels, pixels_w, pixels_h, pixels_w * 3);
    ChafaTermInfo* info = c->chafa_term_info_new();
    c->chafa_term_info_set_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS, "\x1bP%1;%2;%3q", nullptr);
    c->chafa_term_info_set_seq(info, CHAFA_TERM_SEQ_END_SIXELS, "\x1b\\", nullptr);
    GString* printed = c->chafa_canvas_print(canvas, info);
    c->chafa_term_info_unref(info);
    c->chafa_canvas_unref(canvas);
    if (!printed)
        return {};
    char at[32];
    // Cursor positions count from 1, and the free last row is left out of the centring: 64 x 20
    // cells on 80 x 25 start at row 3, column 9.
    std::snprintf(at, sizeof at, "\x1b[%d;%dH", (rows - 1 - cells_h) / 2 + 1, (columns - cells_w) / 2 + 1);
    std::string out = at;
    out.append(printed->str, printed->len);
    c->g_string_free(printed, TRUE);
    // Remembered only once the encoding succeeded, so that the same picture is tried again after a
    // failure.
    last_ = rgb;
    std::copy(size, size + 4, last_size_);
    return out;
}

} // namespace frontends
