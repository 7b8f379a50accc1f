// PNG files in a WebAssembly build, which takes the place of
// machine/png_writer.cpp there (emscripten's libpng port cannot be built
// from Debian's packages). Under node the file is deflated by node's own
// zlib and written through the module's file system (the host's, with
// NODERAWFS); a page has no such synchronous means and saves its pictures
// from the canvas instead, so there the write fails.
#include "machine/png_writer.h"

#include <cerrno>
#include <emscripten.h>

namespace {

// clang-format off
EM_JS(int, kirimon_write_png, (const char* path, int width, int height, const uint8_t* rgb), {
    if (typeof process !== "object" || typeof require !== "function")
        return 0;
    const zlib = require("zlib");
    const rowBytes = width * 3;
    const raw = new Uint8Array((rowBytes + 1) * height);
    for (let y = 0; y < height; ++y) {
        raw[y * (rowBytes + 1)] = 0; // no filter
        raw.set(HEAPU8.subarray(rgb + y * rowBytes, rgb + (y + 1) * rowBytes), y * (rowBytes + 1) + 1);
    }
    const crcTable = new Int32Array(256);
    for (let n = 0; n < 256; ++n) {
        let c = n;
        for (let k = 0; k < 8; ++k)
            c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
        crcTable[n] = c;
    }
    const chunk = (type, data) => {
        const out = new Uint8Array(12 + data.length);
        const view = new DataView(out.buffer);
        view.setUint32(0, data.length);
        for (let i = 0; i < 4; ++i)
            out[4 + i] = type.charCodeAt(i);
        out.set(data, 8);
        let crc = -1;
        for (let i = 4; i < 8 + data.length; ++i)
            crc = crcTable[(crc ^ out[i]) & 0xFF] ^ (crc >>> 8);
        view.setUint32(8 + data.length, (crc ^ -1) >>> 0);
        return out;
    };
    const header = new Uint8Array(13);
    const headerView = new DataView(header.buffer);
    headerView.setUint32(0, width);
    headerView.setUint32(4, height);
    header[8] = 8; // bits per sample
    header[9] = 2; // RGB
    const parts = [new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", header),
                   chunk("IDAT", new Uint8Array(zlib.deflateSync(raw))), chunk("IEND", new Uint8Array(0))];
    const file = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    let at = 0;
    for (const p of parts) {
        file.set(p, at);
        at += p.length;
    }
    try {
        FS.writeFile(UTF8ToString(path), file);
        return 1;
    } catch (e) {
        return 0;
    }
});
// clang-format on

} // namespace

namespace machine {

int write_png(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb)
{
    if (width <= 0 || height <= 0 || rgb.size() < static_cast<size_t>(width) * height * 3)
        return EINVAL;
    return kirimon_write_png(path.c_str(), width, height, rgb.data()) != 0 ? 0 : EIO;
}

} // namespace machine
