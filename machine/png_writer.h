// PNG files of RGB pictures (libpng).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace machine {

// Writes `rgb` (3 bytes per pixel, row by row) as an 8-bit RGB PNG through
// write_output_file (machine/output_file). 0, or an errno value: that of
// the write, EINVAL for an empty picture, ELIBACC without libpng.
int write_png(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);

} // namespace machine
