// The monitor in a desktop window (SDL2, loaded when the window opens):
// the accelerator's picture at the largest whole-number scale that fits the
// desktop, or the 98-side text screen with the console text (laid out by
// text_screen); the host's keyboard with exact key state.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frontends/frontend.h"
#include "frontends/text_screen.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
typedef struct _TTF_Font TTF_Font;
union SDL_Event;

namespace frontends {

// The whole-number scale that fits a `width` x `height` screen into a
// `room_width` x `room_height` area (at least 1).
int fitting_scale(int width, int height, int room_width, int room_height);

class WindowFrontend : public machine::View {
  public:
    // Starts SDL's video on the display server; nullptr when none answers.
    static std::unique_ptr<WindowFrontend> open(bool keyboard);
    ~WindowFrontend() override;
    WindowFrontend(const WindowFrontend&) = delete;
    WindowFrontend& operator=(const WindowFrontend&) = delete;

    bool has_keyboard() const override { return keyboard_; }
    void refresh(machine::Machine& machine, bool force) override;
    void poll(machine::InputSink& sink) override;
    void wait(machine::InputSink& sink, int timeout_ms) override;
    void shutdown() override;

    // Draws `frame` now (the machine-free half of refresh()).
    void show(MonitorFrame frame);
    // The window's pixels as last presented (RGB), for checks.
    bool read_back(int& width, int& height, std::vector<uint8_t>& rgb);
    int scale() const { return scale_; }
    uint32_t window_id() const;

  private:
    // The X connection failed (desktop_libraries): the window is given up
    // without another SDL call, and true from then on.
    bool connection_lost();
    explicit WindowFrontend(bool keyboard);
    bool ensure_window(int width, int height);
    void present();
    void handle(const SDL_Event& event, machine::InputSink& sink);
    void draw_text_screen(const std::string& text);
    TTF_Font* font_for_scale(int scale);
    void catch_up();
    void update_title(machine::Machine& machine);

    struct Glyph {
        int width = 0;
        int height = 0;
        std::vector<uint8_t> alpha;
    };
    const Glyph& glyph(uint32_t code_point);

    bool keyboard_;
    bool active_ = true;
    bool ttf_ready_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr; // what the window shows, at its own size
    int texture_width_ = 0;
    int texture_height_ = 0;
    int screen_width_ = 640; // the monitor's screen in its own pixels
    int screen_height_ = 400;
    int scale_ = 1;
    bool accelerator_ = false;
    MonitorFrame last_frame_;
    std::string last_text_;
    bool text_drawn_ = false;
    TTF_Font* font_ = nullptr;
    int font_scale_ = 0;
    int font_height_ = 0;
    int font_ascent_ = 0;   // the baseline's row in a rendered glyph
    int cell_baseline_ = 0; // the baseline's row in a cell, so that every glyph's ink fits

    std::map<uint32_t, Glyph> glyphs_;
    machine::Machine* machine_ = nullptr;
    std::string title_;
    bool set_up_ = false; // the window or the font was opened by this drawing
    PacedRefresh pacing_{60.0};
    // Cursor keys whose release arrived in the same batch as their press:
    // the release is passed on at the next poll, so that the press is seen.
    std::vector<machine::Key> deferred_releases_;
    std::vector<machine::Key> pressed_now_;
};

} // namespace frontends
