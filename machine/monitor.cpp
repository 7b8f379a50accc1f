/*
 * Turns the board's video memory into pictures and writes them through write_png. A key wait or a
 * switch away leads to capture(), which names the file from the pattern and the running count,
 * takes the pixels from accelerator_picture() and records a failure instead of passing it on. The
 * memory dump goes its own way: it reads the raw memory without asking whether the display is
 * enabled, and returns its result to the caller. Board and configuration are held by reference and
 * read afresh on each call, so both must outlive the monitor.
 */
#include "machine/monitor.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <string_view>

#include "machine/board.h"
#include "machine/machine.h"
#include "machine/output_file.h"
#include "machine/png_writer.h"
#include "machine/shown_name.h"

namespace machine {

namespace {

constexpr int DUMP_DEFAULT_WIDTH = 1024;

// The parts of a --screenshot pattern: text before the conversion, the
// conversion itself ("" when there is none), text after; %% already undone.
struct PatternParts {
    std::string before, conversion, after;
};

// Text goes to before until a conversion is met, then to after: shot%03d.png splits into shot,
// %03d and .png, while 100%%.png becomes 100%.png with no conversion. When this returns false,
// parts may be half filled.
bool split_pattern(const std::string& pattern, PatternParts& parts)
{
    parts = PatternParts{};
    std::string* text = &parts.before;
    size_t i = 0;
    const size_t n = pattern.size();
    while (i < n) {
        const char c = pattern[i++];
        if (c != '%') {
            *text += c;
            continue;
        }
        if (i < n && pattern[i] == '%') {
            *text += '%';
            ++i;
            continue;
        }
        if (!parts.conversion.empty())
            return false; // a second conversion
        // i has already passed the percent sign, which belongs to the conversion.
        const size_t start = i - 1;
        while (i < n && std::string_view("-+ #0").find(pattern[i]) != std::string_view::npos)
            ++i;
        auto digits = [&] {
            size_t count = 0;
            while (i < n && pattern[i] >= '0' && pattern[i] <= '9') {
                ++i;
                ++count;
            }
            return count;
        };
        // Width and precision stay at 99 or less, so a number with its sign or 0x prefix fits the
        // 128 bytes in capture_name.
        if (digits() > 2)
            return false;
        if (i < n && pattern[i] == '.') {
            ++i;
            if (digits() > 2)
                return false;
        }
        if (i >= n || std::string_view("diouxX").find(pattern[i]) == std::string_view::npos)
            return false;
        ++i;
        parts.conversion = pattern.substr(start, i - start);
        text = &parts.after;
    }
    return true;
}

} // namespace

bool Monitor::valid_pattern(const std::string& pattern)
{
    PatternParts parts;
    return !pattern.empty() && split_pattern(pattern, parts);
}

std::string Monitor::capture_name(const std::string& pattern, int n)
{
    PatternParts parts;
    if (!split_pattern(pattern, parts))
        return pattern;
    // Without a conversion n has no effect, and each capture gets the same name.
    if (parts.conversion.empty())
        return parts.before;
    // The conversion alone is the format: it holds nothing else, and its
    // width and precision are at most two digits.
    char number[128];
    std::snprintf(number, sizeof number, parts.conversion.c_str(), n);
    return parts.before + number + parts.after;
}

Monitor::Picture Monitor::accelerator_picture() const
{
    Picture picture;
    const Board& board = board_;
    if (!board.present())
        return picture;
    const ScanOut s = board.scan_out();
    picture.width = s.width;
    picture.height = s.height;
    picture.rgb.assign(static_cast<size_t>(s.width) * s.height * 3, 0);
    if (!s.enabled || !s.true_colour)
        return picture;
    uint8_t* out = picture.rgb.data();
    for (int y = 0; y < s.height; ++y) {
        const uint32_t line = s.start + static_cast<uint32_t>(y) * static_cast<uint32_t>(s.pitch);
        for (int x = 0; x < s.width; ++x) {
            // Start and pitch count pixels of 4 bytes: with start 0 and pitch 1024, the pixel at x
            // 2, y 1 begins at byte 4104. Blue is stored first, so the bytes are taken in reverse
            // to give RGB.
            const uint32_t address = (line + static_cast<uint32_t>(x)) * 4;
            *out++ = board.vram_byte(address + 2);
            *out++ = board.vram_byte(address + 1);
            *out++ = board.vram_byte(address);
        }
    }
    return picture;
}

bool Monitor::accelerator_shown() const
{
    return board_.accelerator_selected();
}

void Monitor::on_key_wait()
{
    if (accelerator_shown())
        capture();
}

void Monitor::on_switch_away()
{
    // Unlike on_key_wait(), this does not ask which picture is selected, because the call itself
    // reports the switch.
    capture();
}

void Monitor::capture()
{
    const std::string& pattern = config_.screenshot;
    if (pattern.empty() || !valid_pattern(pattern))
        return;
    const std::string name = capture_name(pattern, screenshots_);
    // A capture that fails still takes its number: the next one never
    // lands on the name of one the user was told is missing.
    ++screenshots_;
    int error = 0;
    try {
        const Picture picture = accelerator_picture();
        error = write_png(name, picture.width, picture.height, picture.rgb);
    } catch (const std::bad_alloc&) {
        // Running out of memory counts as a failed write, so the program carries on without the
        // picture.
        error = ENOMEM;
    }
    if (error) {
        std::fprintf(stderr, "pc98: cannot write the screenshot %s: %s\n", shown_name(name).c_str(),
                     output_failure_reason(error).c_str());
        // Later captures that succeed do not clear this.
        output_failed_ = true;
    }
}

bool Monitor::write_vram_dump(const std::string& path) const
{
    const Board& board = board_;
    const uint32_t size = board.vram_size();
    if (size == 0) {
        std::fprintf(stderr, "pc98: no video memory to dump to %s\n", shown_name(path).c_str());
        return true;
    }
    int width = board.pitch_pixels();
    // A width of zero would make the division below divide by zero.
    if (width <= 0)
        width = DUMP_DEFAULT_WIDTH;
    // Rounded down so that the loop stays inside video memory: 4 MB at 1024 pixels gives 1024
    // rows, and at 640 pixels 1638 rows, the part row left over not being drawn.
    const int height = static_cast<int>(size / (4u * static_cast<uint32_t>(width)));
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    const ZeroedMemory& vram = board.vram();
    size_t o = 0;
    for (size_t p = 0; p < static_cast<size_t>(width) * height; ++p) {
        rgb[o++] = vram[p * 4 + 2];
        rgb[o++] = vram[p * 4 + 1];
        rgb[o++] = vram[p * 4];
    }
    if (int error = write_png(path, width, height, rgb)) {
        std::fprintf(stderr, "pc98: cannot write the video-memory dump %s: %s\n", shown_name(path).c_str(),
                     output_failure_reason(error).c_str());
        return false;
    }
    return true;
}

} // namespace machine
