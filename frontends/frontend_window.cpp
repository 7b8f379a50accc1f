/*
 * Shows captured monitor frames in an SDL window and turns the window's events into key presses
 * for the machine. refresh() passes a frame that the pacing admits to show(), which makes or
 * resizes the window through ensure_window(), fills the one texture that picture and text share,
 * and calls present() to scale and centre it. poll() and wait() hand events to handle() and then
 * let catch_up() draw a refresh that was put off. Once active_ is cleared, by shutdown() or by a
 * failed X connection, nothing more is drawn or read.
 */
#include "frontends/frontend_window.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "frontends/desktop_libraries.h"
#include "machine/dos.h"

namespace frontends {

using machine::InputSink;
using machine::Key;
using machine::Machine;

namespace {

// Debian's fonts-vlgothic: a monospaced face with half-width ASCII and
// full-width kana and kanji, as the PC-98's own character set has them.
const char* const font_paths[] = {
    "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf",
    "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf",
};

// Only a WindowFrontend calls these, and one exists only once SDL has
// loaded (and uses SDL_ttf only once that has loaded too).
const SdlLibrary& sdl()
{
    return *sdl_library();
}
const TtfLibrary& ttf()
{
    return *ttf_library();
}

// Room the desktop keeps for the window's frame and title.
constexpr int frame_allowance = 64;

// Kept apart from named_key() because handle() treats these keys differently: a cursor key reports
// being held and let go as well as pressed, the others only the press.
std::optional<Key> cursor_key(SDL_Keycode sym)
{
    switch (sym) {
    case SDLK_UP:
        return Key::Up;
    case SDLK_DOWN:
        return Key::Down;
    case SDLK_LEFT:
        return Key::Left;
    case SDLK_RIGHT:
        return Key::Right;
    default:
        return std::nullopt;
    }
}

// Keys taken from their key-down event. Space belongs here because the text input branch of
// handle() accepts only characters above 0x20, so it is sent once and not twice.
std::optional<Key> named_key(SDL_Keycode sym)
{
    switch (sym) {
    case SDLK_TAB:
        return Key::Tab;
    case SDLK_SPACE:
        return Key::Space;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return Key::Return;
    case SDLK_ESCAPE:
        return Key::Esc;
    // ROLL UP moves the text up, showing what follows: the PC's Page Down.
    case SDLK_PAGEDOWN:
        return Key::RollUp;
    case SDLK_PAGEUP:
        return Key::RollDown;
    case SDLK_INSERT:
        return Key::Ins;
    case SDLK_DELETE:
        return Key::Del;
    case SDLK_HOME:
        return Key::Home;
    default:
        return std::nullopt;
    }
}

} // namespace

int fitting_scale(int width, int height, int room_width, int room_height)
{
    // Also keeps the divisions below from dividing by zero.
    if (width <= 0 || height <= 0)
        return 1;
    // Integer division rounds down and the tighter direction wins: 640x400 in 1920x976 gives
    // min(3, 2) = 2. A room smaller than the screen would give 0, which is raised to 1, so the
    // result may then be larger than the room.
    return std::max(1, std::min(room_width / width, room_height / height));
}

std::unique_ptr<WindowFrontend> WindowFrontend::open(bool keyboard)
{
    // Only a display server will do: none of SDL's offscreen or console
    // drivers, and no probing for a server that the environment names not.
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* x11 = std::getenv("DISPLAY");
    // A variable that is set but empty counts as no display server.
    bool have_wayland = wayland && *wayland, have_x11 = x11 && *x11;
    if (!have_wayland && !have_x11)
        return nullptr;
    // Has to come before the first sdl() call, which dereferences this pointer.
    if (!sdl_library())
        return nullptr;
    // The machine turns SIGINT into Ctrl-C itself; SDL must not take it.
    sdl().SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Nearest-pixel sampling: enlarged by a whole number, each pixel stays a sharp block. SDL
    // reads the hint when a texture is created, so it is set well before that.
    sdl().SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    // SDL otherwise keeps the screensaver from starting while its video is in use.
    sdl().SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // SDL tries the listed drivers in order, so Wayland is preferred where both servers are named
    // and X11 is the fallback.
    sdl().SDL_SetHint(SDL_HINT_VIDEODRIVER, have_wayland && have_x11 ? "wayland,x11"
                                            : have_wayland           ? "wayland"
                                                                     : "x11");
    if (sdl().SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return nullptr;
    const char* driver = sdl().SDL_GetCurrentVideoDriver();
    // SDL_VIDEODRIVER in the environment outranks a hint of normal priority, so the driver that
    // really started is checked, and its video is shut down again if it is neither of the two.
    if (!driver || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
        sdl().SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<WindowFrontend>(new WindowFrontend(keyboard));
}

WindowFrontend::WindowFrontend(bool keyboard) : keyboard_(keyboard)
{
    // The library is tested first because ttf() dereferences it. Without SDL_ttf the window still
    // works, but font_for_scale() finds no font and the text screen stays black.
    ttf_ready_ = ttf_library() && (ttf().TTF_WasInit() || ttf().TTF_Init() == 0);
}

WindowFrontend::~WindowFrontend()
{
    shutdown();
}

void WindowFrontend::shutdown()
{
    if (!active_ || connection_lost())
        return;
    // Cleared first and tested above, so the destructor's call after an explicit shutdown() does
    // nothing.
    active_ = false;
    if (font_)
        ttf().TTF_CloseFont(font_);
    font_ = nullptr;
    glyphs_.clear();
    // Texture, renderer, window: each is destroyed before the one it was made from.
    if (texture_)
        sdl().SDL_DestroyTexture(texture_);
    if (renderer_)
        sdl().SDL_DestroyRenderer(renderer_);
    if (window_)
        sdl().SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    if (ttf_ready_)
        ttf().TTF_Quit();
    // SDL's video stays initialised: unloading the desktop's libraries at
    // the very end gains nothing, and another window may follow in tests.
}

bool WindowFrontend::connection_lost()
{
    if (!x_connection_failed())
        return false;
    if (active_) {
        // Nothing more goes to SDL: what it holds of the window is left to
        // the process's end, since every call would fail again.
        active_ = false;
        // present(), read_back(), window_id() and update_title() test the renderer or the window,
        // so null pointers keep them from calling SDL with what is left of it.
        texture_ = nullptr;
        renderer_ = nullptr;
        window_ = nullptr;
    }
    return true;
}

uint32_t WindowFrontend::window_id() const
{
    return window_ ? sdl().SDL_GetWindowID(window_) : 0;
}

// Makes the window on the first call and afterwards resizes it only when the monitor's own screen
// size changes. The comparison is with the last screen size and not with the window's, so a size
// the user has dragged it to is kept while the screen stays the same.
bool WindowFrontend::ensure_window(int width, int height)
{
    if (!active_)
        return false;
    if (window_ && width == screen_width_ && height == screen_height_)
        return true;
    screen_width_ = width;
    screen_height_ = height;
    // Stands as the room when both queries for the display's bounds fail.
    SDL_Rect room{0, 0, 1024, 768};
    // SDL gives a negative index on failure; the std::max below turns that into the first display.
    int display = window_ ? sdl().SDL_GetWindowDisplayIndex(window_) : 0;
    if (sdl().SDL_GetDisplayUsableBounds(std::max(display, 0), &room) != 0)
        sdl().SDL_GetDisplayBounds(0, &room);
    // With 1920x1040 usable, a 640x400 screen has 1920x976 to fit in and gets scale 2, a window of
    // 1280x800.
    scale_ = fitting_scale(width, height, room.w, room.h - frame_allowance);
    if (!window_) {
        set_up_ = true;
        // Made hidden and shown once its renderer is there: an OpenGL
        // renderer remakes the window it is given, and the desktop would
        // otherwise see a first window come and go.
        window_ =
            sdl().SDL_CreateWindow("Kirimon", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width * scale_,
                                   height * scale_, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
        if (!window_)
            return false;
        SDL_DisplayMode mode{};
        // SDL reports 0 for an unknown refresh rate. That, or any rate below 24, leaves the pacing
        // at the 60 it starts with.
        if (sdl().SDL_GetCurrentDisplayMode(std::max(display, 0), &mode) == 0 && mode.refresh_rate >= 24)
            pacing_.set_rate(mode.refresh_rate);
        // The software renderer is the fallback where no accelerated one can be made.
        renderer_ = sdl().SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
        if (!renderer_)
            renderer_ = sdl().SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_)
            return false;
        // Xlib's default handlers would exit(1) from inside SDL when the
        // window is destroyed by another client or the X server goes.
        watch_x_connection(window_);
        sdl().SDL_ShowWindow(window_);
    } else {
        sdl().SDL_SetWindowSize(window_, width * scale_, height * scale_);
    }
    return true;
}

TTF_Font* WindowFrontend::font_for_scale(int scale)
{
    if (font_ && font_scale_ == scale)
        return font_;
    if (font_)
        ttf().TTF_CloseFont(font_);
    font_ = nullptr;
    // These bitmaps were rendered with the font just closed.
    glyphs_.clear();
    font_scale_ = scale;
    set_up_ = true;
    if (!ttf_ready_)
        return nullptr;
    // The largest size at which the ink of every glyph (capitals and
    // accents above, descenders below, the full-width characters) fits the
    // 16-pixel cell and the half-width letters fit the 8-pixel one; the
    // baseline is then placed so that the ink sits in the middle of the cell.
    int cell_h = TextScreen::cell_height * scale, cell_w = TextScreen::cell_width * scale;
    const uint32_t samples[] = {
        'M',   'g', 'j', 'p', 'q', 'y', '_', '|', '(', 0xC1 /* Á */, 0x3042 /* あ */, 0x6F22 /* 漢 */,
        0x30FC /* ー */};
    for (const char* path : font_paths) {
        // Tries sizes downwards, so the first that fits is the largest. At scale 2 the cell is 32
        // pixels high and the sizes run from 48 to 16. A path that cannot be opened ends the loop
        // and the next font is tried.
        for (int size = cell_h + cell_h / 2; size >= cell_h / 2 && size > 0; --size) {
            TTF_Font* font = ttf().TTF_OpenFont(path, size);
            if (!font)
                break;
            int advance = 0;
            ttf().TTF_GlyphMetrics32(font, 'M', nullptr, nullptr, nullptr, nullptr, &advance);
            int above = 0, below = 0; // ink rows above and below the baseline
            for (uint32_t c : samples) {
                int miny = 0, maxy = 0;
                // A character the font lacks is left out of the measurement instead of ruling the
                // font out.
                if (ttf().TTF_GlyphMetrics32(font, c, nullptr, nullptr, &miny, &maxy, nullptr) != 0)
                    continue;
                above = std::max(above, maxy);
                // miny is negative for ink below the baseline, so -5 counts as 5 rows; a glyph
                // that ends above the baseline cannot lower the maximum.
                below = std::max(below, -miny);
            }
            if (above + below <= cell_h && advance <= cell_w) {
                font_ = font;
                font_height_ = ttf().TTF_FontHeight(font);
                font_ascent_ = ttf().TTF_FontAscent(font);
                // Half the spare rows go above the ink. With a 32-pixel cell, 24 rows above and 6
                // below, the baseline lies at (32 - 30) / 2 + 24 = 25, and one row stays free at
                // the top and one at the bottom.
                cell_baseline_ = (cell_h - above - below) / 2 + above;
                return font_;
            }
            ttf().TTF_CloseFont(font);
        }
    }
    return nullptr;
}

// Renders a character once and keeps its coverage. The reference points into a std::map, so later
// insertions leave it valid, but clearing glyphs_ does not.
const WindowFrontend::Glyph& WindowFrontend::glyph(uint32_t code_point)
{
    auto found = glyphs_.find(code_point);
    if (found != glyphs_.end())
        return found->second;
    // The entry is made before rendering, so a character that fails stays cached as an empty
    // glyph: it draws nothing and is not tried again.
    Glyph& g = glyphs_[code_point];
    if (!font_)
        return g;
    // Drawn in white, so that only the alpha channel carries the shape.
    SDL_Surface* rendered = ttf().TTF_RenderGlyph32_Blended(font_, code_point, SDL_Color{255, 255, 255, 255});
    if (!rendered)
        return g;
    SDL_Surface* argb = sdl().SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ARGB8888, 0);
    sdl().SDL_FreeSurface(rendered);
    if (!argb)
        return g;
    g.width = argb->w;
    g.height = argb->h;
    g.alpha.resize(static_cast<size_t>(g.width) * g.height);
    sdl().SDL_LockSurface(argb);
    for (int y = 0; y < g.height; ++y) {
        // Rows are stepped by pitch in bytes, since a surface may pad them beyond width * 4. In
        // ARGB8888 the alpha is the top byte of each 32-bit value.
        const uint32_t* row =
            reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) + y * argb->pitch);
        for (int x = 0; x < g.width; ++x)
            g.alpha[static_cast<size_t>(y) * g.width + x] = static_cast<uint8_t>(row[x] >> 24);
    }
    sdl().SDL_UnlockSurface(argb);
    sdl().SDL_FreeSurface(argb);
    return g;
}

// Composes the whole text screen in memory, cell by cell, and uploads it as one texture, so the
// window needs a single copy however much text there is.
void WindowFrontend::draw_text_screen(const std::string& text)
{
    int scale = font_scale_ ? font_scale_ : scale_;
    font_for_scale(scale);
    int w = TextScreen::columns * TextScreen::cell_width * scale;
    int h = TextScreen::rows * TextScreen::cell_height * scale;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3, 0);
    TextScreen screen = layout_console(text);
    int cell_w = TextScreen::cell_width * scale, cell_h = TextScreen::cell_height * scale;
    // A rendered glyph has its baseline at the font's ascent.
    int top = cell_baseline_ - font_ascent_;
    for (int row = 0; row < TextScreen::rows; ++row) {
        for (int column = 0; column < TextScreen::columns; ++column) {
            uint32_t cp = screen.at(column, row);
            if (cp == 0 || cp == ' ')
                continue;
            const Glyph& g = glyph(cp);
            int gx = column * cell_w, gy = row * cell_h + top;
            // A character may extend over as many cells as its width says, but not beyond them or
            // the right edge of the screen.
            int right = std::min(w, gx + cell_width_of(cp) * cell_w);
            // gy is negative when the first row's glyph starts above the screen: at gy = -3
            // drawing begins with the glyph's row 3, which keeps the index into rgb from going
            // below zero. The lower limit is the bottom of the cell.
            for (int y = std::max(0, -gy); y < g.height && gy + y < std::min(h, (row + 1) * cell_h); ++y) {
                for (int x = 0; x < g.width && gx + x < right; ++x) {
                    uint8_t a = g.alpha[static_cast<size_t>(y) * g.width + x];
                    if (a == 0)
                        continue;
                    uint8_t* p = &rgb[(static_cast<size_t>(gy + y) * w + gx + x) * 3];
                    // The brighter value wins, so where the boxes of two glyphs overlap, the faint
                    // edge of one does not wipe out the ink of the other.
                    p[0] = std::max(p[0], a);
                    p[1] = std::max(p[1], a);
                    p[2] = std::max(p[2], a);
                }
            }
        }
    }
    // The accelerator's picture uses the same texture, so its size may be that of the other kind
    // of screen.
    if (!texture_ || texture_width_ != w || texture_height_ != h) {
        if (texture_)
            sdl().SDL_DestroyTexture(texture_);
        texture_ =
            sdl().SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, w, h);
        texture_width_ = w;
        texture_height_ = h;
    }
    if (texture_)
        sdl().SDL_UpdateTexture(texture_, nullptr, rgb.data(), w * 3);
    text_drawn_ = true;
}

void WindowFrontend::present()
{
    if (!renderer_)
        return;
    int out_w = 0, out_h = 0;
    // Asked each time, because the user may have resized the window since the last drawing.
    sdl().SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
    int n = fitting_scale(screen_width_, screen_height_, out_w, out_h);
    // show() only stores new text and clears text_drawn_; the text is composed here, where the
    // scale is known. This must precede the copy below, since it may replace the texture. The
    // accelerator's picture keeps its own size and is enlarged by SDL_RenderCopy.
    if (!accelerator_ && (!text_drawn_ || font_scale_ != n)) {
        font_scale_ = n;
        draw_text_screen(last_text_);
    }
    sdl().SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    sdl().SDL_RenderClear(renderer_);
    if (texture_) {
        // Centres the picture in the black border: a 640x400 screen in 1400x900 has n = 2 and
        // lands at 60,50 with 1280x800. In a window narrower than the screen the offset turns
        // negative and the middle stays visible.
        SDL_Rect target{(out_w - screen_width_ * n) / 2, (out_h - screen_height_ * n) / 2, screen_width_ * n,
                        screen_height_ * n};
        sdl().SDL_RenderCopy(renderer_, texture_, nullptr, &target);
    }
    sdl().SDL_RenderPresent(renderer_);
}

void WindowFrontend::show(MonitorFrame frame)
{
    if (!active_)
        return;
    if (frame.accelerator) {
        // An accelerator frame without a size keeps the last screen size and is shown black below.
        int w = frame.width > 0 ? frame.width : screen_width_;
        int h = frame.height > 0 ? frame.height : screen_height_;
        if (!ensure_window(w, h))
            return;
        // An unchanged picture costs no upload. accelerator_ must be set too, because otherwise
        // the texture may hold the text screen.
        bool same = accelerator_ && texture_ && last_frame_.width == frame.width &&
                    last_frame_.height == frame.height && last_frame_.rgb == frame.rgb;
        if (same)
            return;
        if (!texture_ || texture_width_ != w || texture_height_ != h) {
            if (texture_)
                sdl().SDL_DestroyTexture(texture_);
            texture_ =
                sdl().SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, w, h);
            texture_width_ = w;
            texture_height_ = h;
        }
        if (!texture_)
            return;
        if (frame.width > 0 && frame.height > 0) {
            sdl().SDL_UpdateTexture(texture_, nullptr, frame.rgb.data(), w * 3);
        } else {
            std::vector<uint8_t> black(static_cast<size_t>(w) * h * 3, 0);
            sdl().SDL_UpdateTexture(texture_, nullptr, black.data(), w * 3);
        }
        // Changed only after the upload, so that a return above leaves the old state and the next
        // frame is not taken for a repeat. The frame is moved last because its pixels were read
        // until here.
        accelerator_ = true;
        text_drawn_ = false;
        last_frame_ = std::move(frame);
        present();
        return;
    }
    if (!ensure_window(TextScreen::columns * TextScreen::cell_width,
                       TextScreen::rows * TextScreen::cell_height))
        return;
    // The text is unchanged and already in the texture, so nothing needs drawing.
    if (!accelerator_ && text_drawn_ && frame.console_text == last_text_)
        return;
    accelerator_ = false;
    // Lets go of the stored picture, which the text screen has no use for.
    last_frame_ = MonitorFrame{};
    last_text_ = std::move(frame.console_text);
    text_drawn_ = false;
    present();
}

bool WindowFrontend::read_back(int& width, int& height, std::vector<uint8_t>& rgb)
{
    if (!renderer_)
        return false;
    sdl().SDL_GetRendererOutputSize(renderer_, &width, &height);
    int n = fitting_scale(screen_width_, screen_height_, width, height);
    // The scene is drawn again before it is read, since the back buffer's contents are undefined
    // after SDL_RenderPresent; the present comes after the reading for the same reason.
    sdl().SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    sdl().SDL_RenderClear(renderer_);
    if (texture_) {
        SDL_Rect target{(width - screen_width_ * n) / 2, (height - screen_height_ * n) / 2, screen_width_ * n,
                        screen_height_ * n};
        sdl().SDL_RenderCopy(renderer_, texture_, nullptr, &target);
    }
    rgb.assign(static_cast<size_t>(width) * height * 3, 0);
    bool ok =
        sdl().SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), width * 3) == 0;
    sdl().SDL_RenderPresent(renderer_);
    return ok;
}

void WindowFrontend::update_title(Machine& machine)
{
    // The title shows the file name without its directories. In a path without a slash,
    // find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is kept.
    const std::string& path = machine.dos().last_opened();
    std::string title = "Kirimon";
    if (!path.empty())
        title += " \u2014 " + path.substr(path.find_last_of('/') + 1);
    // title_ is not stored while there is no window, so the title is still set once one exists.
    if (title == title_ || !window_)
        return;
    title_ = title;
    // X's conversion of the title for the window manager follows the
    // character type of the C library's locale, which the machine leaves
    // at "C" (where the dash would not convert): UTF-8 just for this call.
    std::string before = std::setlocale(LC_CTYPE, nullptr);
    // `before` is a copy because this call may overwrite the string the query returned. The old
    // locale is restored only if the change succeeded.
    bool utf8 = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    sdl().SDL_SetWindowTitle(window_, title_.c_str());
    if (utf8)
        std::setlocale(LC_CTYPE, before.c_str());
}

void WindowFrontend::refresh(Machine& machine, bool force)
{
    // Remembered even when the pacing turns this refresh down, since catch_up() needs the machine
    // to draw it later.
    machine_ = &machine;
    auto now = RedrawPacer::Clock::now();
    ScanPosition position = scan_position(machine);
    if (!pacing_.admit(now, position, force))
        return;
    if (!active_ || connection_lost())
        return;
    pacing_.drawing(position);
    show(capture_monitor(machine, true));
    // After show(), which may only now have made the window that the title goes to.
    update_title(machine);
    // Opening the window or the font is no measure of what drawing costs.
    pacing_.drawn(now, set_up_ ? now : RedrawPacer::Clock::now());
    set_up_ = false;
}

// Draws a refresh that the pacing put off, once it is due. It goes through refresh() unforced, so
// the frame shows the machine as it is now and the pacing is asked again.
void WindowFrontend::catch_up()
{
    if (machine_ && pacing_.put_off_due(RedrawPacer::Clock::now()))
        refresh(*machine_, false);
}

void WindowFrontend::handle(const SDL_Event& event, InputSink& sink)
{
    switch (event.type) {
    case SDL_QUIT:
        // Closing the window is the user's Ctrl-C.
        sink.key_pressed(Key::CtrlC, 0, false);
        return;
    // Quit and window events are dealt with before the keyboard_ test below, so a view without a
    // keyboard still repaints and can be closed.
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            present();
            break;
        // Held keys are let go together with the focus, since their real release may go to another
        // window and the machine would see them held on.
        case SDL_WINDOWEVENT_FOCUS_LOST:
            if (keyboard_)
                machine::release_held_keys(sink);
            break;
        default:
            break;
        }
        return;
    default:
        break;
    }
    if (!keyboard_)
        return;
    if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
        const SDL_Keysym& k = event.key.keysym;
        bool down = event.type == SDL_KEYDOWN;
        bool shift = (k.mod & KMOD_SHIFT) != 0;
        if (k.sym == SDLK_LSHIFT || k.sym == SDLK_RSHIFT) {
            // When one Shift is released while the other is still down, the modifier state still
            // has its bit, so the machine goes on seeing Shift held.
            sink.shift_held(down || shift);
            return;
        }
        if (auto cursor = cursor_key(k.sym)) {
            if (down) {
                sink.shift_held(shift);
                sink.key_held(*cursor, true);
                sink.key_pressed(*cursor, 0, shift);
                // A press after a release in the same batch cancels the release still queued;
                // otherwise the next poll would let go of a key that is down.
                deferred_releases_.erase(
                    std::remove(deferred_releases_.begin(), deferred_releases_.end(), *cursor),
                    deferred_releases_.end());
                pressed_now_.push_back(*cursor);
            } else if (std::find(pressed_now_.begin(), pressed_now_.end(), *cursor) != pressed_now_.end()) {
                // Pressed and released within one batch: a release passed on now would leave the
                // machine no chance to see the key held. It waits until the next poll() or wait().
                deferred_releases_.push_back(*cursor);
            } else {
                sink.key_held(*cursor, false);
            }
            return;
        }
        if (!down)
            return;
        // Sent from the key event, because text input with Ctrl down is dropped below.
        if (k.sym == SDLK_c && (k.mod & KMOD_CTRL)) {
            sink.key_pressed(Key::CtrlC, 0, false);
            return;
        }
        if (auto named = named_key(k.sym))
            sink.key_pressed(*named, 0, shift);
        return;
    }
    // Printable characters come from text events and not from key codes, so the host's keyboard
    // layout and Shift are already applied.
    if (event.type == SDL_TEXTINPUT) {
        if (sdl().SDL_GetModState() & KMOD_CTRL)
            return;
        bool shift = (sdl().SDL_GetModState() & KMOD_SHIFT) != 0;
        for (const char* c = event.text.text; *c; ++c) {
            // Only printable ASCII passes. The bytes of a longer UTF-8 character fail the test
            // whether char is signed (negative) or unsigned (above 0x7F).
            if (*c > 0x20 && *c < 0x7F)
                sink.key_pressed(Key::Character, *c, shift);
        }
    }
}

void WindowFrontend::poll(InputSink& sink)
{
    if (!active_ || connection_lost())
        return;
    // Releases left from the last batch go out before new events are read, so a new press of the
    // same key comes after its old release.
    for (Key k : deferred_releases_)
        sink.key_held(k, false);
    deferred_releases_.clear();
    pressed_now_.clear();
    SDL_Event event;
    while (sdl().SDL_PollEvent(&event))
        handle(event, sink);
    catch_up();
}

// Sleeps until an event arrives or the time is up, waking in between for a refresh that was put
// off. The first event ends the wait, so the machine gets a key without delay.
void WindowFrontend::wait(InputSink& sink, int timeout_ms)
{
    if (connection_lost()) {
        // The run ends at the machine's next call; until then a wait waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp(timeout_ms, 0, 10)));
        return;
    }
    if (!active_)
        return;
    for (Key k : deferred_releases_)
        sink.key_held(k, false);
    deferred_releases_.clear();
    pressed_now_.clear();
    auto end = RedrawPacer::Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    for (;;) {
        auto now = RedrawPacer::Clock::now();
        auto wake = end;
        wake = pacing_.wake(now, wake);
        // Rounded up and at least 1 ms, so the loop does not wake just short of the moment and
        // spin.
        int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wake - now).count());
        SDL_Event event;
        bool got = sdl().SDL_WaitEventTimeout(&event, std::max(ms, 1)) != 0;
        if (got) {
            handle(event, sink);
            // Takes the rest of the queue in the same batch, and stops at once if handling an
            // event showed that the X connection is gone.
            while (!connection_lost() && sdl().SDL_PollEvent(&event))
                handle(event, sink);
        }
        if (connection_lost())
            return;
        catch_up();
        // A wake-up that was only for drawing goes round again for the time that remains.
        if (got || RedrawPacer::Clock::now() >= end)
            return;
    }
}

} // namespace frontends
