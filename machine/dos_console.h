// The DOS console's output: the program's code page 932 text to the host's
// stdout (as UTF-8, or as it is for a code page 932 terminal) and to the
// 98-side screen's record of it. A pipe whose reader has gone is written no
// more, and the console says so once through `reader_gone`.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "machine/cp932.h"

namespace machine {

class DosConsole {
  public:
    DosConsole(bool code_page_932_out, std::function<void()> reader_gone)
        : code_page_932_out_(code_page_932_out), reader_gone_(std::move(reader_gone))
    {
    }

    void write(std::string_view raw);
    // Writes what is held back (half a double-byte character) and flushes
    // stdout.
    void flush();
    // Everything written so far, as UTF-8 with control characters in caret
    // notation. Only the most recent part is kept once it grows large.
    const std::string& text() const { return text_; }

  private:
    void emit(const std::string& utf8, std::string_view raw);
    // A write or flush of stdout failed (errno tells why).
    void output_failed();

    bool code_page_932_out_;
    std::function<void()> reader_gone_;
    ConsoleDecoder decoder_;
    std::string text_;
    bool stdout_closed_ = false; // a pipe without a reader: nothing more is written
};

} // namespace machine
