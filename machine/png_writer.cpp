// libpng is loaded when the first picture is written: most runs write none
// (no --screenshot, no --vram-dump), and do not pay for mapping and
// relocating it and zlib at every start.
#include "machine/png_writer.h"

#include <dlfcn.h>
#include <png.h>

namespace machine {

namespace {

// Debian's run-time name of the library.
constexpr const char* PNG_SONAME = "libpng16.so.16";

struct PngLibrary {
    decltype(&::png_image_write_to_file) write_to_file = nullptr;
    decltype(&::png_image_free) free = nullptr;
};

PngLibrary load_png()
{
    PngLibrary library;
    // A library that the process holds already (a test linking libpng
    // itself) is the one found here too.
    void* handle = dlopen(PNG_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return library;
    library.write_to_file =
        reinterpret_cast<decltype(library.write_to_file)>(dlsym(handle, "png_image_write_to_file"));
    library.free = reinterpret_cast<decltype(library.free)>(dlsym(handle, "png_image_free"));
    return library;
}

// Loaded on the first call and kept to the end of the process; null when
// the library or one of its entry points is missing.
const PngLibrary* png_library()
{
    static const PngLibrary library = load_png();
    return library.write_to_file && library.free ? &library : nullptr;
}

} // namespace

bool write_png(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb)
{
    if (width <= 0 || height <= 0 || rgb.size() < static_cast<size_t>(width) * height * 3)
        return false;
    const PngLibrary* png = png_library();
    if (!png)
        return false;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    const bool ok = png->write_to_file(&image, path.c_str(), 0, rgb.data(), width * 3, nullptr) != 0;
    png->free(&image);
    return ok;
}

} // namespace machine
