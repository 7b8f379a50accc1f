// The monitor pixel for pixel in sixel graphics, encoded by Debian's
// libchafa (loaded when a terminal first takes sixels, as the window's SDL
// is). A sixel image cannot be moved once drawn, so every change of the
// picture is drawn anew.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace frontends {

// True when libchafa could be loaded.
bool sixel_available();

class SixelPainter {
  public:
    // The terminal's cell in pixels (0: not known; taken as 10 x 20).
    SixelPainter(int cell_width, int cell_height);
    void forget() { last_.clear(); }
    // The bytes that show `rgb` (`width` x `height`) on `columns` x `rows`
    // cells, centred, at its own size where it fits, else scaled down
    // (empty when it shows that already, or without libchafa).
    std::string paint(const std::vector<uint8_t>& rgb, int width, int height, int columns, int rows);

  private:
    int cell_width_;
    int cell_height_;
    std::vector<uint8_t> last_;
    int last_size_[4] = {};
};

} // namespace frontends
