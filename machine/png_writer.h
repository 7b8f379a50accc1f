// PNG files of RGB pictures (libpng).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace machine {

// Writes `rgb` (3 bytes per pixel, row by row) as an 8-bit RGB PNG. Returns
// false when the file cannot be written or the picture is empty.
bool write_png(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);

} // namespace machine
