/*
 * Turns console output in UTF-8 into a grid of character cells holding the end of that output, and
 * works out picture scales. layout_console() finds a starting point near the end, decodes code
 * points one by one, lets control characters move the cursor, and places the others by
 * cell_width_of(). The lines grow in a list as long as needed, and only its tail is copied to the
 * screen. No state is kept between calls: each layout starts from the whole text.
 */
#include "machine/text_screen.h"

#include <algorithm>

namespace machine {

namespace {

// Decodes one UTF-8 sequence at `at`; a bad byte gives U+FFFD and moves one.
uint32_t next_code_point(const std::string& text, size_t& at)
{
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    int length = lead < 0x80           ? 1
                 : (lead >> 5) == 0x6  ? 2
                 : (lead >> 4) == 0xE  ? 3
                 : (lead >> 3) == 0x1E ? 4
                                       : 0;
    if (length == 0 || at + length > text.size()) {
        ++at;
        return 0xFFFD;
    }
    // The mask keeps the payload bits of the first byte: for E3 81 82 it is 0x0F, leaving 3, and
    // the two following bytes bring the result to U+3042.
    uint32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        unsigned char c = byte(at + i);
        if ((c & 0xC0) != 0x80) {
            // Only the first byte is skipped, so the byte that broke the sequence is decoded in
            // its own right: E3 41 42 gives U+FFFD, then "AB".
            ++at;
            return 0xFFFD;
        }
        cp = cp << 6 | (c & 0x3F);
    }
    at += length;
    return cp;
}

} // namespace

int cell_width_of(uint32_t code_point)
{
    // One byte in code page 932: ASCII and the half-width katakana.
    if (code_point < 0x80 || (code_point >= 0xFF61 && code_point <= 0xFF9F) || code_point == 0xFFFD)
        return 1;
    return 2;
}

TextScreen layout_console(const std::string& utf8)
{
    TextScreen screen;
    constexpr int columns = TextScreen::columns, rows = TextScreen::rows;
    // Only the last lines can reach the screen: start after the newline
    // that ends the line 26 lines before the end.
    size_t start = 0;
    int newlines = 0;
    for (size_t i = utf8.size(); i-- > 0;) {
        // Searching bytes is enough, since a newline byte never occurs inside a multi-byte UTF-8
        // sequence.
        if (utf8[i] == '\n' && ++newlines > rows) {
            start = i + 1;
            break;
        }
    }
    std::vector<std::vector<uint32_t>> lines(1, std::vector<uint32_t>(columns, 0));
    int column = 0;
    auto new_line = [&] {
        lines.emplace_back(columns, 0);
        column = 0;
    };
    for (size_t at = start; at < utf8.size();) {
        uint32_t cp = next_code_point(utf8, at);
        switch (cp) {
        case '\n':
            new_line();
            continue;
        case '\r':
            column = 0;
            continue;
        case '\t':
            // Moves to the next multiple of 8: column 10 goes to 16, and column 75 reaches 80 and
            // so starts a new line.
            column = (column / 8 + 1) * 8;
            if (column >= columns)
                new_line();
            continue;
        case '\b':
            column = std::max(column - 1, 0);
            continue;
        default:
            break;
        }
        if (cp < 0x20 || cp == 0x7F)
            continue; // BEL and the like show nothing
        int width = cell_width_of(cp);
        // Wrapping waits for the next character, so a line of exactly 80 cells followed by a
        // newline leaves no blank row. A full-width character at column 79 moves down whole.
        if (column + width > columns)
            new_line();
        lines.back()[column] = cp;
        if (width == 2)
            lines.back()[column + 1] = 0;
        column += width;
    }
    size_t first = lines.size() > static_cast<size_t>(rows) ? lines.size() - rows : 0;
    for (size_t r = first; r < lines.size(); ++r)
        std::copy(lines[r].begin(), lines[r].end(), screen.cells.begin() + (r - first) * columns);
    return screen;
}

int fitting_scale(int width, int height, int room_width, int room_height)
{
    if (width <= 0 || height <= 0)
        return 1;
    // The tighter direction decides: 640 x 400 in 1920 x 1080 allows 3 across but 2 down, giving
    // 2.
    return std::max(1, std::min(room_width / width, room_height / height));
}

} // namespace machine
