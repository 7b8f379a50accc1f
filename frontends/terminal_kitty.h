// The monitor pixel for pixel through the kitty graphics protocol. The
// terminal holds one image of what the picture is cut from (all of video
// memory as rows of the pitch, or the screen's picture alone where the
// screen wraps around the end of memory), sent again only when it changed
// (while the program draws, at the draw-time pacer's pace); the screen is one
// placement of a rectangle of it, so a scroll moves the placement's source
// rectangle: a few bytes whatever the picture. Where the terminal edits
// an image's frame in place (the protocol's a=f on frame 1), the image is
// sent black and the rows the placement shows are edited in as they change
// or come into it, a few next to them with each frame and more while
// nothing changes: a change sends only the rows that changed, and the
// placement stays.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace frontends {

// Base64 of `data` (the protocol's payload encoding).
std::string base64(const uint8_t* data, size_t size);

class KittyPainter {
  public:
    // The terminal's cell in pixels (0: not known; taken as 8 x 16).
    KittyPainter(int cell_width, int cell_height, bool frame_editing = false);
    // The terminal was cleared: the image and its placement are sent again.
    void forget();
    // The bytes that make the terminal show the rectangle (`x`, `y`, `width`
    // x `height`) of `image` (RGB, `image_width` x `image_height`) on
    // `columns` x `rows` cells, centred, at its own size where it fits,
    // else scaled down to fit.
    std::string paint(const uint8_t* image, int image_width, int image_height, int x, int y, int width,
                      int height, int columns, int rows);
    // Removes the image and its placement from the terminal.
    static std::string remove();

  private:
    // The rows [`top`, `bottom`) of `image` that differ from what the
    // terminal holds, at most `most` of them (less what they took), as
    // edits of the held image (rows close together go as one rectangle).
    std::string edit_rows(const uint8_t* image, int width, int top, int bottom, int& most);
    // An edit of frame 1 with the rectangle (`x`, `y`, `width` x `height`)
    // of `image` (rows of `image_width` pixels), as commands of one chunk
    // each: kitty loses frame edits that come in chunks, so a rectangle
    // whose payload would not fit one goes as smaller ones.
    void send_edit(std::string& out, const uint8_t* image, int image_width, int x, int y, int width,
                   int height);
    static std::string packed(const uint8_t* rgb, size_t size); // zlib, in base64
    static std::string chunked(const char* keys, const std::string& payload);
    std::string send(const char* keys, const uint8_t* rgb, size_t size);
    int cell_width_;
    int cell_height_;
    bool frame_editing_;
    std::vector<uint8_t> held_; // the image as the terminal holds it
    int held_width_ = 0;
    int held_height_ = 0;
    bool placed_ = false;
    int placement_[6] = {}; // x, y, width, height, columns, rows of the placement
};

} // namespace frontends
