#include "frontends/desktop_libraries.h"

#include <csignal>
#include <cstdio>
#include <dlfcn.h>

#include "frontends/loaded_symbols.h"
#include "machine/machine.h"

// Last: Xlib's macros (None, Bool) would clash with names above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace frontends {

namespace {

// Debian's run-time names of the two libraries.
constexpr const char* SDL_SONAME = "libSDL2-2.0.so.0";
constexpr const char* TTF_SONAME = "libSDL2_ttf-2.0.so.0";

SdlLibrary load_sdl(bool& complete)
{
    SdlLibrary library;
    complete = false;
    // A library that the process holds already (a test linking SDL itself)
    // is the one found here too.
    void* handle = dlopen(SDL_SONAME, RTLD_NOW | RTLD_GLOBAL);
    if (!handle)
        return library;
    complete = true;
    KIRIMON_SDL_FUNCTIONS(KIRIMON_RESOLVE_ENTRY)
    return library;
}

TtfLibrary load_ttf(bool& complete)
{
    TtfLibrary library;
    complete = false;
    void* handle = dlopen(TTF_SONAME, RTLD_NOW | RTLD_GLOBAL);
    if (!handle)
        return library;
    complete = true;
    KIRIMON_TTF_FUNCTIONS(KIRIMON_RESOLVE_ENTRY)
    return library;
}

#undef KIRIMON_RESOLVE_ENTRY

volatile std::sig_atomic_t g_x_failed = 0;
bool g_x_survives = false; // Xlib returns from a lost connection

// Another client destroyed the window, or a request failed: the window is
// of no more use, and the run ends with the machine given back.
int on_x_error(Display*, XErrorEvent* error)
{
    if (!g_x_failed) {
        g_x_failed = 1;
        std::fprintf(stderr,
                     "pc98: the window's X connection failed (X error %d on request %d.%d); the run ends\n",
                     error->error_code, error->request_code, error->minor_code);
        machine::request_end(machine::display_lost_exit);
    }
    return 0;
}

int on_x_connection_lost(Display*)
{
    if (!g_x_failed) {
        g_x_failed = 1;
        std::fputs("pc98: the connection to the X server was lost; the run ends\n", stderr);
        machine::request_end(machine::display_lost_exit);
    }
    // Without a way back to the machine, the run ends here: Xlib would
    // call exit() once this returns.
    if (!g_x_survives)
        machine::end_run_now(machine::display_lost_exit);
    return 0;
}

// Called instead of exit() once the handler above has returned: the
// connection is marked dead, and every later call on it returns at once.
void on_x_exit(Display*, void*) {}

} // namespace

const SdlLibrary* sdl_library()
{
    static bool complete = false;
    static const SdlLibrary library = load_sdl(complete);
    return complete ? &library : nullptr;
}

const TtfLibrary* ttf_library()
{
    // SDL_ttf draws through SDL: no use without it.
    if (!sdl_library())
        return nullptr;
    static bool complete = false;
    static const TtfLibrary library = load_ttf(complete);
    return complete ? &library : nullptr;
}

} // namespace frontends

namespace frontends {

bool watch_x_connection(SDL_Window* window)
{
    const SdlLibrary* sdl = sdl_library();
    void* sdl_handle = dlopen(SDL_SONAME, RTLD_NOW | RTLD_NOLOAD);
    auto wm_info =
        sdl_handle
            ? reinterpret_cast<decltype(&::SDL_GetWindowWMInfo)>(dlsym(sdl_handle, "SDL_GetWindowWMInfo"))
            : nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!sdl || !window || !wm_info || !wm_info(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    Display* display = info.info.x11.display;
    // SDL loaded libX11 for its X driver.
    void* handle = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    auto set_error = reinterpret_cast<decltype(&::XSetErrorHandler)>(dlsym(handle, "XSetErrorHandler"));
    auto set_io_error =
        reinterpret_cast<decltype(&::XSetIOErrorHandler)>(dlsym(handle, "XSetIOErrorHandler"));
    auto set_io_exit =
        reinterpret_cast<decltype(&::XSetIOErrorExitHandler)>(dlsym(handle, "XSetIOErrorExitHandler"));
    if (!set_error || !set_io_error)
        return false;
    if (set_io_exit && display) {
        set_io_exit(display, on_x_exit, nullptr);
        g_x_survives = true;
    }
    set_error(on_x_error);
    set_io_error(on_x_connection_lost);
    return true;
}

bool x_connection_failed()
{
    return g_x_failed != 0;
}

} // namespace frontends
