#include "frontends/desktop_libraries.h"

#include <dlfcn.h>

#include "frontends/loaded_symbols.h"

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
