// The report is formatted into a fixed buffer without allocating, so that a
// signal handler that ends the process at once can still write it, the
// same text as at a normal end.
#include "machine/report.h"

#include <cstdint>

#include "machine/board.h"
#include "machine/dos.h"
#include "machine/ems_driver.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/monitor.h"
#include "machine/output_file.h"

namespace machine {

namespace {

// Text appended to a buffer of fixed size (the report takes under 500
// bytes; anything past the end is cut off).
class FixedText {
  public:
    // Stops at the terminating zero or at the end of the buffer, whichever comes first. No
    // terminating zero is stored, so data() is meaningful only together with size().
    FixedText& operator<<(const char* text)
    {
        while (*text && size_ < sizeof buffer_)
            buffer_[size_++] = *text++;
        return *this;
    }
    FixedText& operator<<(int64_t value)
    {
        if (value < 0) {
            *this << "-";
            // Adding 1 before the negation keeps the smallest int64_t from overflowing, and the 1
            // comes back in unsigned arithmetic, before the << applies: -5 gives 4, then 5,
            // printed after the minus sign.
            return *this << static_cast<uint64_t>(-(value + 1)) + 1;
        }
        return *this << static_cast<uint64_t>(value);
    }
    FixedText& operator<<(int value) { return *this << static_cast<int64_t>(value); }
    FixedText& operator<<(uint32_t value) { return *this << static_cast<uint64_t>(value); }
    FixedText& operator<<(uint64_t value)
    {
        // The largest uint64_t, 18446744073709551615, has exactly 20 digits.
        char digits[20];
        int n = 0;
        // Digits come out lowest first, so 73 is stored as '3', '7' and copied back in reverse
        // below. The body runs at least once, which makes 0 print as "0".
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0 && size_ < sizeof buffer_)
            buffer_[size_++] = digits[--n];
        return *this;
    }
    const char* data() const { return buffer_; }
    size_t size() const { return size_; }

  private:
    // Left uninitialised: only the first size_ bytes hold text.
    char buffer_[1024];
    size_t size_ = 0;
};

// The JSON punctuation is written by hand: each member but the last of its object ends with a
// comma, so a member added at the end needs one put before it.
void format_report(Machine& machine, int exit_code, FixedText& out)
{
    Board& board = machine.board();
    EmsDriver& ems = machine.ems();
    const ScanOut scan = board.scan_out();
    out << "{\n";
    out << "  \"exit_code\": " << exit_code << ",\n";
    out << "  \"monitor\": " << (board.accelerator_selected() ? "\"accelerator\"" : "\"98\"") << ",\n";
    out << "  \"port_6a\": ";
    // A negative value means there is no port value to show.
    if (machine.port_6a() < 0)
        out << "null";
    else
        out << machine.port_6a();
    out << ",\n";
    out << "  \"key_definitions_restored\": "
        << (machine.keyboard().definitions_restored() ? "true" : "false") << ",\n";
    out << "  \"ems_handles_open\": " << ems.handles_open() << ",\n";
    out << "  \"ems_pages_peak\": " << ems.pages_peak() << ",\n";
    out << "  \"far_heap_peak_bytes\": " << machine.dos().far_heap_peak_bytes() << ",\n";
    out << "  \"screenshots\": " << machine.monitor().screenshot_count() << ",\n";
    out << "  \"board\": {\n";
    // As Board::mode_name() names it.
    out << "    \"mode\": ";
    // For example "640x480x32".
    if (scan.enabled && scan.true_colour)
        out << "\"" << scan.width << "x" << scan.height << "x32\"";
    else
        out << "null";
    out << ",\n";
    out << "    \"pitch\": " << board.pitch_pixels() << ",\n";
    out << "    \"display_start\": " << board.display_start_pixels() << ",\n";
    out << "    \"vendor_code_selected\": ";
    // Tests whether a code is present, not its value, so a code of 0 is printed as 0 and not as
    // null.
    if (auto code = board.vendor_code_selected())
        out << *code;
    else
        out << "null";
    out << "\n";
    out << "  }\n";
    out << "}\n";
}

} // namespace

// The returned string may allocate, so this one is not for a signal handler.
std::string report_json(Machine& machine, int exit_code)
{
    FixedText text;
    format_report(machine, exit_code, text);
    return std::string(text.data(), text.size());
}

int write_report(Machine& machine, int exit_code, const std::string& path)
{
    return write_report_in_signal_handler(machine, exit_code, path.c_str());
}

int write_report_in_signal_handler(Machine& machine, int exit_code, const char* path)
{
    FixedText text;
    format_report(machine, exit_code, text);
    return write_output_file(path, text.data(), text.size());
}

} // namespace machine
