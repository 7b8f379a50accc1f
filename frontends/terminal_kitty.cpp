#include "frontends/terminal_kitty.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <zlib.h>

namespace frontends {

namespace {

// The protocol's chunks of payload: at most 4096 bytes of base64 each.
constexpr size_t chunk = 4096;
// The image's number in the terminal (one image, one placement).
constexpr int image_id = 1;
constexpr int placement_id = 1;
// Rows off the screen that one frame may edit in: next to the screen
// (about 15 KB of pixels), and anywhere where nothing else changed.
constexpr int rows_beside_the_screen = 8;
constexpr int rows_while_idle = 32;

} // namespace

// Three bytes become four digits; a shorter tail is padded with '='. The single byte 0x4D gives
// the digits 19 and 16, so "TQ==".
std::string base64(const uint8_t* data, size_t size)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        uint32_t v =
            static_cast<uint32_t>(data[i]) << 16 | static_cast<uint32_t>(data[i + 1]) << 8 | data[i + 2];
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += digits[(v >> 6) & 63];
        out += digits[v & 63];
    }
    if (i < size) {
        uint32_t v = static_cast<uint32_t>(data[i]) << 16;
        if (i + 1 < size)
            v |= static_cast<uint32_t>(data[i + 1]) << 8;
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += i + 1 < size ? digits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

KittyPainter::KittyPainter(int cell_width, int cell_height, bool frame_editing)
    : cell_width_(cell_width > 0 ? cell_width : 8), cell_height_(cell_height > 0 ? cell_height : 16),
      frame_editing_(frame_editing)
{
}

std::string KittyPainter::edit_rows(const uint8_t* image, int width, int top, int bottom, int& most)
{
    const int height = bottom;
    // Rows this close together go in one rectangle: fewer commands, and
    // unchanged rows between compress to almost nothing.
    constexpr int gap = 8;
    const size_t row_bytes = static_cast<size_t>(width) * 3;
    std::string out;
    int y = top;
    while (y < height && most > 0) {
        while (y < height && std::memcmp(&held_[y * row_bytes], image + y * row_bytes, row_bytes) == 0)
            ++y;
        if (y == height)
            break;
        int first = y, last = y; // the rectangle's rows [first, last]
        for (int unchanged = 0; y < height && unchanged <= gap && y - first < most; ++y) {
            if (std::memcmp(&held_[y * row_bytes], image + y * row_bytes, row_bytes) != 0) {
                last = y;
                unchanged = 0;
            } else {
                ++unchanged;
            }
        }
        last = std::min(last, first + most - 1);
        most -= last + 1 - first;
        y = last + 1;
        const size_t at = first * row_bytes, size = (last + 1 - first) * row_bytes;
        send_edit(out, image, width, 0, first, width, last + 1 - first);
        std::memcpy(&held_[at], image + at, size);
    }
    return out;
}

void KittyPainter::forget()
{
    held_.clear();
    held_width_ = held_height_ = 0;
    placed_ = false;
}

// Deletes the image data along with its placement; i=1 has to match image_id. Being static, it
// leaves held_ and placed_ alone, so call forget() before painting again. q=2 silences the
// terminal's replies, which would otherwise arrive as input.
std::string KittyPainter::remove()
{
    return "\x1b_Ga=d,d=I,i=1,q=2\x1b\\";
}

void KittyPainter::send_edit(std::string& out, const uint8_t* image, int image_width, int x, int y, int width,
                             int height)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    for (int r = 0; r < height; ++r)
        std::memcpy(&pixels[static_cast<size_t>(r) * width * 3],
                    image + (static_cast<size_t>(y + r) * image_width + x) * 3,
                    static_cast<size_t>(width) * 3);
    std::string payload = packed(pixels.data(), pixels.size());
    if (payload.size() <= chunk || (width == 1 && height == 1)) {
        char keys[160];
        std::snprintf(keys, sizeof keys, "a=f,r=1,i=%d,x=%d,y=%d,s=%d,v=%d,f=24,o=z,X=1,q=2", image_id, x, y,
                      width, height);
        out += chunked(keys, payload);
        return;
    }
    if (height > 1) {
        // Pieces of about a chunk each, split again where one does not fit.
        int pieces = static_cast<int>(std::min<size_t>(payload.size() / (chunk * 7 / 8) + 1, height));
        int rows = (height + pieces - 1) / pieces;
        for (int r = 0; r < height; r += rows)
            send_edit(out, image, image_width, x, y + r, width, std::min(rows, height - r));
        return;
    }
    send_edit(out, image, image_width, x, y, width / 2, 1);
    send_edit(out, image, image_width, x + width / 2, y, width - width / 2, 1);
}

std::string KittyPainter::packed(const uint8_t* rgb, size_t size)
{
    uLongf packed_size = compressBound(static_cast<uLong>(size));
    std::vector<uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, rgb, static_cast<uLong>(size), 1) != Z_OK)
        return {};
    return base64(packed.data(), packed_size);
}

// One command with RGB pixels as payload: zlib-compressed, in base64, in
// chunks; `keys` go with the first chunk.
std::string KittyPainter::send(const char* keys, const uint8_t* rgb, size_t size)
{
    return chunked(keys, packed(rgb, size));
}

std::string KittyPainter::chunked(const char* keys, const std::string& payload)
{
    std::string out;
    out.reserve(payload.size() + payload.size() / chunk * 16 + 128);
    for (size_t at = 0; at < payload.size() || at == 0; at += chunk) {
        bool more = at + chunk < payload.size();
        out += "\x1b_G";
        if (at == 0) {
            out += keys;
            out += ',';
        }
        out += more ? "m=1;" : "m=0;";
        out.append(payload, at, std::min(chunk, payload.size() - at));
        out += "\x1b\\";
        if (payload.empty())
            break;
    }
    return out;
}

std::string KittyPainter::paint(const uint8_t* image, int image_width, int image_height, int x, int y,
                                int width, int height, int columns, int rows)
{
    std::string out;
    char keys[160];
    const size_t row_bytes = static_cast<size_t>(image_width) * 3;
    if (image_width <= 0 || image_height <= 0 || width <= 0 || height <= 0)
        return out;
    // Changed rows are edited in place where the terminal can; else the
    // image is sent whole when it is new or any row of it changed.
    if (frame_editing_) {
        if (image_width != held_width_ || image_height != held_height_ || held_.empty()) {
            if (!held_.empty())
                out += remove();
            // Black, which compresses to next to nothing; the rows shown
            // are edited in below.
            held_.assign(row_bytes * image_height, 0);
            std::snprintf(keys, sizeof keys, "a=t,i=%d,f=24,s=%d,v=%d,o=z,q=2", image_id, image_width,
                          image_height);
            out += send(keys, held_.data(), held_.size());
            held_width_ = image_width;
            held_height_ = image_height;
            placed_ = false;
        }
        // The rows shown first, whatever they take; then a few of those
        // next to them, which a scroll brings in next; and where nothing
        // else changed, more of the rest, so that the image fills in while
        // the picture stands and a scroll over rows the terminal holds
        // moves only the placement.
        const int top = std::clamp(y, 0, image_height), bottom = std::clamp(y + height, 0, image_height);
        int all = image_height, beside = rows_beside_the_screen, idle = rows_while_idle;
        std::string edits = edit_rows(image, image_width, top, bottom, all);
        edits += edit_rows(image, image_width, std::max(top - rows_beside_the_screen, 0), top, beside);
        edits += edit_rows(image, image_width, bottom,
                           std::min(bottom + rows_beside_the_screen, image_height), beside);
        if (edits.empty())
            edits = edit_rows(image, image_width, 0, image_height, idle);
        out += edits;
    } else if (image_width != held_width_ || image_height != held_height_ || held_.empty() ||
               std::memcmp(held_.data(), image, row_bytes * image_height) != 0) {
        if (!held_.empty())
            out += remove();
        std::snprintf(keys, sizeof keys, "a=t,i=%d,f=24,s=%d,v=%d,o=z,q=2", image_id, image_width,
                      image_height);
        out += send(keys, image, row_bytes * image_height);
        held_.assign(image, image + row_bytes * image_height);
        held_width_ = image_width;
        held_height_ = image_height;
        placed_ = false;
    }

    // The placement: at its own size where it fits, else scaled to fit.
    int room_w = columns * cell_width_, room_h = rows * cell_height_;
    int shown_w = width, shown_h = height, cells_w = 0, cells_h = 0;
    if (width > room_w || height > room_h) {
        double s = std::min(static_cast<double>(room_w) / width, static_cast<double>(room_h) / height);
        cells_w = std::clamp(static_cast<int>(width * s / cell_width_), 1, columns);
        cells_h = std::clamp(static_cast<int>(height * s / cell_height_), 1, rows);
        shown_w = cells_w * cell_width_;
        shown_h = cells_h * cell_height_;
    }
    int left = std::max(0, (room_w - shown_w) / 2), top = std::max(0, (room_h - shown_h) / 2);
    int placement[6] = {x, y, width, height, columns, rows};
    if (placed_ && std::equal(placement, placement + 6, placement_))
        return out;
    std::copy(placement, placement + 6, placement_);
    placed_ = true;
    char buffer[256];
    int n = std::snprintf(buffer, sizeof buffer, "\x1b[%d;%dH\x1b_Ga=p,i=%d,p=%d,x=%d,y=%d,w=%d,h=%d,C=1,q=2",
                          top / cell_height_ + 1, left / cell_width_ + 1, image_id, placement_id, x, y, width,
                          height);
    if (left % cell_width_ || top % cell_height_)
        n += std::snprintf(buffer + n, sizeof buffer - n, ",X=%d,Y=%d", left % cell_width_,
                           top % cell_height_);
    if (cells_w > 0)
        n += std::snprintf(buffer + n, sizeof buffer - n, ",c=%d,r=%d", cells_w, cells_h);
    std::snprintf(buffer + n, sizeof buffer - n, "\x1b\\");
    out += buffer;
    return out;
}

} // namespace frontends
