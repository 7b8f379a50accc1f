#include "frontends/terminal_sixel.h"

#include <algorithm>
#include <chafa.h>
#include <cstdio>
#include <cstring>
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

// Makes `image` (sixels of `banded` rows, a multiple of six) `height` rows
// tall: the raster attributes say so, and the last band draws only the
// rows above it (a pixel that no bit sets is left as it was).
void trim_bands(std::string& image, int width, int height, int banded)
{
    if (banded == height)
        return;
    char from[48], to[48];
    std::snprintf(from, sizeof from, "\"1;1;%d;%d", width, banded);
    std::snprintf(to, sizeof to, "\"1;1;%d;%d", width, height);
    size_t raster = image.find(from);
    if (raster != std::string::npos)
        image.replace(raster, std::strlen(from), to);
    // The last band's data: after the last graphics new line that some
    // data follows (chafa ends with one).
    size_t end = image.rfind("\x1b\\");
    if (end == std::string::npos)
        return;
    while (end > 0 && image[end - 1] == '-')
        --end;
    size_t last = end > 0 ? image.rfind('-', end - 1) : std::string::npos;
    if (last == std::string::npos)
        return;
    const int mask = (1 << (6 - (banded - height))) - 1;
    for (size_t i = last + 1; i < end; ++i) {
        char& ch = image[i];
        if (ch == '#') { // a colour: its number and parameters are no data
            while (i + 1 < end && ((image[i + 1] >= '0' && image[i + 1] <= '9') || image[i + 1] == ';'))
                ++i;
            continue;
        }
        if (ch >= '?' && ch <= '~')
            ch = static_cast<char>('?' + ((ch - '?') & mask));
    }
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
    if (std::equal(size, size + 4, last_size_) && rgb == last_)
        return {};
    // The last row stays free: a sixel image that reached it would scroll
    // the screen.
    int room_w = columns * cell_width_, room_h = std::max(rows - 1, 1) * cell_height_;
    int cells_w, cells_h;
    int banded_h = 0; // pixel for pixel: the canvas' height in whole bands
    ChafaCanvasConfig* config = c->chafa_canvas_config_new();
    c->chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SIXELS);
    if (width <= room_w && height <= room_h) {
        // Pixel for pixel and exactly the picture's size: one canvas cell
        // as large as the picture (a canvas of whole terminal cells would
        // add bars of black), over the terminal cells it covers.
        cells_w = (width + cell_width_ - 1) / cell_width_;
        cells_h = (height + cell_height_ - 1) / cell_height_;
        // Sixels come in bands of six rows: the canvas is the next whole
        // band, and the rows below the picture are taken out of the last
        // one again once encoded.
        banded_h = (height + 5) / 6 * 6;
        c->chafa_canvas_config_set_geometry(config, 1, 1);
        c->chafa_canvas_config_set_cell_geometry(config, width, banded_h);
    } else {
        double s = std::min(static_cast<double>(room_w) / width, static_cast<double>(room_h) / height);
        cells_w = std::clamp(static_cast<int>(width * s / cell_width_), 1, columns);
        cells_h = std::clamp(static_cast<int>(height * s / cell_height_), 1, std::max(rows - 1, 1));
        c->chafa_canvas_config_set_geometry(config, cells_w, cells_h);
        c->chafa_canvas_config_set_cell_geometry(config, cell_width_, cell_height_);
    }
    ChafaCanvas* canvas = c->chafa_canvas_new(config);
    c->chafa_canvas_config_unref(config);
    if (!canvas)
        return {};
    std::vector<uint8_t> banded;
    const uint8_t* pixels = rgb.data();
    if (banded_h > height) {
        banded.assign(static_cast<size_t>(width) * banded_h * 3, 0);
        std::copy_n(rgb.data(), static_cast<size_t>(width) * height * 3, banded.data());
        pixels = banded.data();
    }
    c->chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, pixels, width, banded_h > 0 ? banded_h : height,
                                    width * 3);
    ChafaTermInfo* info = c->chafa_term_info_new();
    c->chafa_term_info_set_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS, "\x1bP%1;%2;%3q", nullptr);
    c->chafa_term_info_set_seq(info, CHAFA_TERM_SEQ_END_SIXELS, "\x1b\\", nullptr);
    GString* printed = c->chafa_canvas_print(canvas, info);
    c->chafa_term_info_unref(info);
    c->chafa_canvas_unref(canvas);
    if (!printed)
        return {};
    char at[32];
    std::snprintf(at, sizeof at, "\x1b[%d;%dH", (rows - 1 - cells_h) / 2 + 1, (columns - cells_w) / 2 + 1);
    std::string out = at;
    std::string image(printed->str, printed->len);
    c->g_string_free(printed, TRUE);
    if (banded_h > 0)
        trim_bands(image, width, height, banded_h);
    out += image;
    last_ = rgb;
    std::copy(size, size + 4, last_size_);
    return out;
}

} // namespace frontends
