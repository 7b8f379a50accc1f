// A small model of a colour terminal: enough of the sequences the terminal
// view sends (alternate screen, cursor moves, 24-bit SGR, modes) to tell what
// a real terminal would show after them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "frontends/terminal_cells.h"

namespace vt {

// Colours are signed so that black, 0x000000, stays apart from the default, -1.
struct Cell {
    std::string text = " ";
    int64_t fg = -1; // 0xRRGGBB, -1 for the default colour
    int64_t bg = -1;
};

// Bytes enter through feed(), which splits them into text for put(), control sequences for csi()
// and graphics strings that are only collected. Writes go to whichever buffer screen() picks, so
// switching screens copies no cells. The cursor, the colours and the scroll region are shared by
// the two buffers.
class Model {
  public:
    Model(int columns, int rows) { resize(columns, rows); }
    void resize(int columns, int rows)
    {
        columns_ = columns;
        rows_ = rows;
        normal_.assign(static_cast<size_t>(columns) * rows, Cell{});
        alternate_.assign(static_cast<size_t>(columns) * rows, Cell{});
        top_ = 0;
        bottom_ = rows;
    }

    // Joins the bytes kept from the last call with the new ones and consumes them one item at a
    // time. When a graphics string, a control sequence past its two opening bytes or a UTF-8
    // character runs over the end, it is kept in pending_ and read again from its start next time.
    void feed(const std::string& more)
    {
        std::string bytes = pending_ + more;
        pending_.clear();
        for (size_t i = 0; i < bytes.size();) {
            unsigned char c = static_cast<unsigned char>(bytes[i]);
            // APC (kitty graphics) and DCS (sixels, status strings) show no text.
            if (c == 0x1B && i + 1 < bytes.size() && (bytes[i + 1] == '_' || bytes[i + 1] == 'P')) {
                size_t end = bytes.find("\x1b\\", i + 2);
                if (end == std::string::npos) {
                    pending_ = bytes.substr(i);
                    break;
                }
                strings_.push_back(bytes.substr(i, end + 2 - i));
                i = end + 2;
                continue;
            }
            if (c == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                size_t end = i + 2;
                while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E))
                    ++end;
                if (end >= bytes.size()) {
                    pending_ = bytes.substr(i);
                    break;
                }
                csi(bytes.substr(i + 2, end - i - 2), bytes[end]);
                i = end + 1;
                continue;
            }
            if (c == '\r') {
                column_ = 0;
                ++i;
                continue;
            }
            if (c == '\n') {
                line_feed();
                ++i;
                continue;
            }
            if (c < 0x20) {
                ++i;
                continue;
            }
            // The lead byte tells how long a UTF-8 character is: 0xE2, which opens the half block
            // E2 96 80, lies below 0xF0 and gives 3.
            size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            if (i + length > bytes.size()) {
                pending_ = bytes.substr(i);
                break;
            }
            put(bytes.substr(i, length));
            i += length;
        }
    }

    bool alternate() const { return in_alternate_; }
    // The APC and DCS strings received, whole.
    const std::vector<std::string>& strings() const { return strings_; }
    bool cursor_visible() const { return cursor_visible_; }
    bool autowrap() const { return autowrap_; }
    const Cell& at(int column, int row) const
    {
        return screen()[static_cast<size_t>(row) * columns_ + column];
    }
    // The normal screen's text, lines joined with '\n', blanks trimmed.
    std::string normal_text() const
    {
        // Reads normal_ directly, so it can be asked while the alternate screen is showing. A
        // blank row still adds its newline, so the text has rows_ lines.
        std::string text;
        for (int r = 0; r < rows_; ++r) {
            std::string line;
            for (int c = 0; c < columns_; ++c)
                line += normal_[static_cast<size_t>(r) * columns_ + c].text;
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            text += line + "\n";
        }
        return text;
    }
    // True when the alternate screen shows exactly `grid` in half blocks.
    bool shows(const frontends::CellGrid& grid, std::string* why = nullptr) const
    {
        for (int r = 0; r < grid.rows; ++r) {
            for (int c = 0; c < grid.columns; ++c) {
                const Cell& cell = at(c, r);
                size_t i = static_cast<size_t>(r) * grid.columns + c;
                // E2 96 80 is the upper half block: its top half takes the foreground and its
                // bottom half the background, so one cell shows two picture rows. Only the cells
                // the grid covers are compared, counted from the top left.
                if (cell.text != "\xE2\x96\x80" || cell.fg != grid.upper[i] || cell.bg != grid.lower[i]) {
                    if (why)
                        *why = "cell " + std::to_string(c) + "," + std::to_string(r) + " text '" + cell.text +
                               "' fg " + std::to_string(cell.fg) + " bg " + std::to_string(cell.bg) +
                               " expected fg " + std::to_string(grid.upper[i]) + " bg " +
                               std::to_string(grid.lower[i]);
                    return false;
                }
            }
        }
        return true;
    }

  private:
    std::vector<Cell>& screen() { return in_alternate_ ? alternate_ : normal_; }
    const std::vector<Cell>& screen() const { return in_alternate_ ? alternate_ : normal_; }

    // Moves down one row, or scrolls when the cursor is on the last row of the region. With 24
    // rows and bottom_ at 10, row 9 scrolls, row 11 goes to 12 and row 23 stays.
    void line_feed()
    {
        if (row_ + 1 != bottom_ && row_ + 1 < rows_) {
            ++row_;
            return;
        }
        if (row_ + 1 == bottom_)
            scroll(1);
    }

    // Moves the rows of the scroll region up by `n` (down for a negative
    // `n`); the rows that come in are blank in the current background.
    void scroll(int n)
    {
        auto& s = screen();
        // The copy is needed because the loop may read a row it has already overwritten: for n =
        // -1, row 1 takes row 0 after row 0 was blanked. With a height of 10 and n = 1, row 9 asks
        // for row 10, which is outside, and so becomes blank.
        std::vector<Cell> rows_before(s.begin() + static_cast<size_t>(top_) * columns_,
                                      s.begin() + static_cast<size_t>(bottom_) * columns_);
        int height = bottom_ - top_;
        for (int r = 0; r < height; ++r) {
            int from = r + n;
            for (int c = 0; c < columns_; ++c)
                s[static_cast<size_t>(top_ + r) * columns_ + c] =
                    from >= 0 && from < height ? rows_before[static_cast<size_t>(from) * columns_ + c]
                                               : Cell{" ", -1, bg_};
        }
    }

    void put(const std::string& text)
    {
        // The wrap is put off until another character arrives: after the last column, column_
        // equals columns_, and only here does the cursor go to the next line. Wrapping at once
        // would scroll the screen as soon as the bottom right cell was filled.
        if (column_ >= columns_) {
            if (!autowrap_) {
                column_ = columns_ - 1;
            } else {
                column_ = 0;
                line_feed();
            }
        }
        Cell& cell = screen()[static_cast<size_t>(row_) * columns_ + column_];
        cell.text = text;
        cell.fg = fg_;
        cell.bg = bg_;
        ++column_;
        if (!autowrap_ && column_ >= columns_)
            column_ = columns_ - 1;
    }

    std::vector<int> numbers(const std::string& parameters)
    {
        std::vector<int> n;
        int value = 0;
        bool any = false;
        for (char c : parameters) {
            if (c >= '0' && c <= '9') {
                value = value * 10 + (c - '0');
                any = true;
            } else if (c == ';') {
                // An empty parameter counts as 0, so "5;;7" gives 5, 0, 7 and an empty string
                // gives a single 0. The list thus has at least one entry, which lets csi() read
                // n[0] unchecked.
                n.push_back(any ? value : 0);
                value = 0;
                any = false;
            }
        }
        n.push_back(any ? value : 0);
        return n;
    }

    void csi(const std::string& parameters, char final_byte)
    {
        bool private_mode = !parameters.empty() && parameters[0] == '?';
        std::vector<int> n = numbers(private_mode ? parameters.substr(1) : parameters);
        if (private_mode && (final_byte == 'h' || final_byte == 'l')) {
            bool on = final_byte == 'h';
            if (n[0] == 1049) {
                // Only a real change of screen saves the cursor and blanks the alternate buffer; a
                // repeated switch-on leaves the picture and the saved position alone.
                if (on && !in_alternate_) {
                    saved_row_ = row_;
                    saved_column_ = column_;
                    alternate_.assign(alternate_.size(), Cell{});
                }
                if (!on && in_alternate_) {
                    row_ = saved_row_;
                    column_ = saved_column_;
                }
                in_alternate_ = on;
            } else if (n[0] == 25) {
                cursor_visible_ = on;
            } else if (n[0] == 7) {
                autowrap_ = on;
            }
            return;
        }
        switch (final_byte) {
        case 'r':
            // Rows are 1-based and inclusive in the sequence, 0-based and half-open here: "5;20"
            // gives top_ 4 and bottom_ 20. A missing or zero value means the screen's edge.
            top_ = n.size() > 0 && n[0] > 0 ? n[0] - 1 : 0;
            bottom_ = n.size() > 1 && n[1] > 0 ? std::min(n[1], rows_) : rows_;
            row_ = column_ = 0;
            break;
        case 'S':
            scroll(std::max(1, n[0]));
            break;
        case 'T':
            scroll(-std::max(1, n[0]));
            break;
        case 'P':
        case '@': {
            int count = std::max(1, n[0]);
            auto& s = screen();
            auto line = s.begin() + static_cast<size_t>(row_) * columns_;
            std::vector<Cell> row(line, line + columns_);
            for (int c = column_; c < columns_; ++c) {
                // Both work from the cursor to the end of the row. At column 3 with a count of 2,
                // P fills cell 3 from cell 5, while @ blanks cells 3 and 4 and fills cell 5 from
                // cell 3.
                int from = final_byte == 'P' ? c + count : c - count;
                bool inside = final_byte == 'P' ? from < columns_ : from >= column_;
                line[c] = inside ? row[from] : Cell{" ", -1, bg_};
            }
            break;
        }
        case 'H':
            row_ = std::max(1, n[0]) - 1;
            column_ = n.size() > 1 ? std::max(1, n[1]) - 1 : 0;
            break;
        case 'J':
            if (n[0] == 2)
                screen().assign(screen().size(), Cell{" ", -1, bg_});
            break;
        case 'm':
            // A colour takes several parameters: 38;2;255;128;0 gives 0xFF8000 and skips four, so
            // that its numbers are not read as codes themselves. A bare m arrives as a single 0
            // and resets both colours.
            for (size_t i = 0; i < n.size(); ++i) {
                if (n[i] == 0) {
                    fg_ = bg_ = -1;
                } else if (n[i] == 39) {
                    fg_ = -1;
                } else if (n[i] == 49) {
                    bg_ = -1;
                } else if ((n[i] == 38 || n[i] == 48) && i + 2 < n.size() && n[i + 1] == 5) {
                    (n[i] == 38 ? fg_ : bg_) = frontends::palette_colour(n[i + 2]);
                    i += 2;
                } else if ((n[i] == 38 || n[i] == 48) && i + 4 < n.size() && n[i + 1] == 2) {
                    int64_t colour = n[i + 2] << 16 | n[i + 3] << 8 | n[i + 4];
                    (n[i] == 38 ? fg_ : bg_) = colour;
                    i += 4;
                }
            }
            break;
        default:
            break;
        }
    }

    std::string pending_;
    int columns_ = 0, rows_ = 0;
    std::vector<Cell> normal_, alternate_;
    bool in_alternate_ = false;
    bool cursor_visible_ = true;
    bool autowrap_ = true;
    // Positions count from 0; column_ may equal columns_ while a wrap is pending.
    int row_ = 0, column_ = 0, saved_row_ = 0, saved_column_ = 0;
    int top_ = 0, bottom_ = 0; // the scroll region, rows [top_, bottom_)
    std::vector<std::string> strings_;
    // put() paints with both; the background also fills cells that are erased or scrolled in.
    int64_t fg_ = -1, bg_ = -1;
};

} // namespace vt
