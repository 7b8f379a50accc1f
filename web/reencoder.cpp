// The page's re-encoding module: host/reencode (libjpeg-turbo's lossless
// re-encoding, as the launcher makes it) on its own, which the page's script
// fetches only when a file needs it, so that the viewer's module, which
// every visitor downloads before the first picture, does without libjpeg.
// The script copies a file into this module's memory, calls
// kirimon_reencode and hands the result (host/reencode_wire.h) to the
// viewer's module, whose host/page.cpp asks for it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <emscripten.h>
#include <span>

#include "host/reencode_wire.h"

// The re-encoding of the `size` bytes at `data`: a buffer of its length in
// four bytes and then its wire form, which the caller frees with free().
extern "C" EMSCRIPTEN_KEEPALIVE uint8_t* kirimon_reencode(const uint8_t* data, size_t size, int auto_rotate)
{
    host::ReencodeOptions options;
    options.auto_rotate = auto_rotate != 0;
    std::vector<uint8_t> wire =
        host::reencoding_to_wire(host::reencode_for_program(std::span<const uint8_t>(data, size), options));
    auto* out = static_cast<uint8_t*>(std::malloc(wire.size() + 4));
    if (!out)
        return nullptr;
    uint32_t length = static_cast<uint32_t>(wire.size());
    std::memcpy(out, &length, 4);
    std::memcpy(out + 4, wire.data(), wire.size());
    return out;
}
