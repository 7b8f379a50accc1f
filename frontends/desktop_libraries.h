// SDL2 and SDL2_ttf, loaded when a window is first asked for. A viewer run
// without a desktop (the terminal, no front end) never loads them, so it
// does not pay for mapping and relocating the fifty-odd libraries behind
// SDL at every start.
#pragma once
#include <SDL.h>
#include <SDL_ttf.h>

namespace frontends {

// Keeps the SDL and SDL_ttf calls behind tables of function pointers, filled at run time with
// dlopen instead of at link time. Each list of names is expanded twice: here with a macro that
// declares one null pointer per name, and in the loader with one that looks the name up in the
// opened library. A caller asks sdl_library() or ttf_library() for the table, checks it for null
// and calls through its members. Each load is tried once per process, so a failed one stays null
// on later calls. A name added to a list gets both its member and its lookup.
#define KIRIMON_SDL_FUNCTIONS(X)                                                                             \
    X(SDL_ConvertSurfaceFormat)                                                                              \
    X(SDL_CreateRenderer)                                                                                    \
    X(SDL_CreateTexture)                                                                                     \
    X(SDL_CreateWindow)                                                                                      \
    X(SDL_DestroyRenderer)                                                                                   \
    X(SDL_DestroyTexture)                                                                                    \
    X(SDL_DestroyWindow)                                                                                     \
    X(SDL_FreeSurface)                                                                                       \
    X(SDL_GetCurrentDisplayMode)                                                                             \
    X(SDL_GetCurrentVideoDriver)                                                                             \
    X(SDL_GetDisplayBounds)                                                                                  \
    X(SDL_GetDisplayUsableBounds)                                                                            \
    X(SDL_GetModState)                                                                                       \
    X(SDL_GetRendererOutputSize)                                                                             \
    X(SDL_GetWindowDisplayIndex)                                                                             \
    X(SDL_GetWindowID)                                                                                       \
    X(SDL_InitSubSystem)                                                                                     \
    X(SDL_LockSurface)                                                                                       \
    X(SDL_PollEvent)                                                                                         \
    X(SDL_QuitSubSystem)                                                                                     \
    X(SDL_RenderClear)                                                                                       \
    X(SDL_RenderCopy)                                                                                        \
    X(SDL_RenderPresent)                                                                                     \
    X(SDL_RenderReadPixels)                                                                                  \
    X(SDL_SetHint)                                                                                           \
    X(SDL_SetRenderDrawColor)                                                                                \
    X(SDL_SetWindowSize)                                                                                     \
    X(SDL_SetWindowTitle)                                                                                    \
    X(SDL_ShowWindow)                                                                                        \
    X(SDL_UnlockSurface)                                                                                     \
    X(SDL_UpdateTexture)                                                                                     \
    X(SDL_WaitEventTimeout)

// One name that the installed library lacks makes the whole table unavailable, so a function added
// here also raises what the desktop must provide. Every line but the last needs its trailing
// backslash, or the list ends early.
#define KIRIMON_TTF_FUNCTIONS(X)                                                                             \
    X(TTF_CloseFont)                                                                                         \
    X(TTF_FontAscent)                                                                                        \
    X(TTF_FontHeight)                                                                                        \
    X(TTF_GlyphMetrics32)                                                                                    \
    X(TTF_Init)                                                                                              \
    X(TTF_OpenFont)                                                                                          \
    X(TTF_Quit)                                                                                              \
    X(TTF_RenderGlyph32_Blended)                                                                             \
    X(TTF_WasInit)

// For SDL_RenderClear this gives decltype(&::SDL_RenderClear) SDL_RenderClear = nullptr; so the
// pointer takes its exact type from SDL's own header. The operand of decltype is not evaluated, so
// naming the function there does not make the program link against SDL. The leading :: picks the
// global function rather than the member of the same name being declared. The semicolon belongs to
// the macro because the lists put no separator between their entries.
#define KIRIMON_DECLARE_ENTRY(name) decltype(&::name) name = nullptr;

// SDL's entry points, each under its own name.
struct SdlLibrary {
    // The pointers start out null and stay so when dlopen fails; sdl_library() then returns null
    // instead of handing out this empty table.
    KIRIMON_SDL_FUNCTIONS(KIRIMON_DECLARE_ENTRY)
};
// Kept apart from SdlLibrary because it is filled from a second library: SDL can be usable while
// SDL_ttf is missing.
struct TtfLibrary {
    // TTF_Init has to be called through this table before fonts are opened.
    KIRIMON_TTF_FUNCTIONS(KIRIMON_DECLARE_ENTRY)
};

#undef KIRIMON_DECLARE_ENTRY

// Loaded on the first call and kept to the end of the process; null when
// the library or one of its entry points is missing.
const SdlLibrary* sdl_library();
// Asks sdl_library() first and returns null without trying SDL_ttf when that fails, so a non-null
// result means that both tables are there.
const TtfLibrary* ttf_library();

// Xlib's error handlers for the X connection of `window` (nothing for
// another kind of display), put in place of Xlib's defaults, which print and exit(1) from
// inside SDL: an X error (the window destroyed by another client) or the
// connection lost (the X server gone, the connection killed) prints a
// `pc98:` line once and asks the machine to end the run with
// machine::display_lost_exit; the window must then make no more SDL calls.
// Where Xlib cannot survive a lost connection (no XSetIOErrorExitHandler),
// the machine's report is written and the process ends at once with that
// code. False when the window is on no X display or libX11 is not found.
bool watch_x_connection(SDL_Window* window);
// An X error or a lost connection happened.
bool x_connection_failed();

} // namespace frontends
