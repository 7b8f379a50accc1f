// libpng is loaded when the first picture is written: most runs write none
// (no --screenshot, no --vram-dump), and do not pay for mapping and
// relocating it and zlib at every start. The picture is made in memory and
// written by machine/output_file, never by libpng's own file writer, which
// removes the file when a write fails (a device node too).
#include "machine/png_writer.h"

#include <cerrno>
#include <dlfcn.h>
#include <png.h>

#include "machine/output_file.h"

namespace machine {

namespace {

// Debian's run-time name of the library.
constexpr const char* PNG_SONAME = "libpng16.so.16";

struct PngLibrary {
    decltype(&::png_image_write_to_memory) write_to_memory = nullptr;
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
    library.write_to_memory =
        reinterpret_cast<decltype(library.write_to_memory)>(dlsym(handle, "png_image_write_to_memory"));
    library.free = reinterpret_cast<decltype(library.free)>(dlsym(handle, "png_image_free"));
    return library;
}

// Loaded on the first call and kept to the end of the process; null when
// the library or one of its entry points is missing.
const PngLibrary* png_library()
{
    static const PngLibrary library = load_png();
    return library.write_to_memory && library.free ? &library : nullptr;
}

// The PNG file of the picture, or empty when libpng fails.
std::vector<uint8_t> encode_png(const PngLibrary& png, int width, int height, const std::vector<uint8_t>& rgb)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // The first call measures, the second writes.
    png_alloc_size_t size = 0;
    std::vector<uint8_t> file;
    if (png.write_to_memory(&image, nullptr, &size, 0, rgb.data(), width * 3, nullptr) && size > 0) {
        file.resize(size);
        if (!png.write_to_memory(&image, file.data(), &size, 0, rgb.data(), width * 3, nullptr))
            file.clear();
        else
            file.resize(size);
    }
    png.free(&image);
    return file;
}

} // namespace

int write_png(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb)
{
    if (width <= 0 || height <= 0 || rgb.size() < static_cast<size_t>(width) * height * 3)
        return EINVAL;
    const PngLibrary* png = png_library();
    if (!png)
        return ELIBACC;
    const std::vector<uint8_t> file = encode_png(*png, width, height, rgb);
    if (file.empty())
        return ENOMEM;
    return write_output_file(path.c_str(), file.data(), file.size());
}

} // namespace machine
