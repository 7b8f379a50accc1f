#include "machine/report.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>

#include "machine/board.h"
#include "machine/dos.h"
#include "machine/ems_driver.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/monitor.h"

namespace machine {

namespace {

std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof(buffer), "\\u%04x", static_cast<unsigned char>(c));
            out += buffer;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

template <class T> std::string json(const std::optional<T>& value)
{
    if (!value)
        return "null";
    if constexpr (std::is_same_v<T, std::string>)
        return quoted(*value);
    else
        return std::to_string(*value);
}

} // namespace

std::string report_json(Machine& machine, int exit_code)
{
    Board& board = machine.board();
    EmsDriver& ems = machine.ems();
    std::ostringstream out;
    out << "{\n";
    out << "  \"exit_code\": " << exit_code << ",\n";
    out << "  \"monitor\": " << (board.accelerator_selected() ? "\"accelerator\"" : "\"98\"") << ",\n";
    out << "  \"port_6a\": "
        << (machine.port_6a() < 0 ? std::string("null") : std::to_string(machine.port_6a())) << ",\n";
    out << "  \"key_definitions_restored\": "
        << (machine.keyboard().definitions_restored() ? "true" : "false") << ",\n";
    out << "  \"ems_handles_open\": " << ems.handles_open() << ",\n";
    out << "  \"ems_pages_peak\": " << ems.pages_peak() << ",\n";
    out << "  \"far_heap_peak_bytes\": " << machine.dos().far_heap_peak_bytes() << ",\n";
    out << "  \"screenshots\": " << machine.monitor().screenshot_count() << ",\n";
    out << "  \"board\": {\n";
    out << "    \"mode\": " << json(board.mode_name()) << ",\n";
    out << "    \"pitch\": " << board.pitch_pixels() << ",\n";
    out << "    \"display_start\": " << board.display_start_pixels() << ",\n";
    out << "    \"vendor_code_selected\": " << json(board.vendor_code_selected()) << "\n";
    out << "  }\n";
    out << "}\n";
    return out.str();
}

bool write_report(Machine& machine, int exit_code, const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return false;
    std::string text = report_json(machine, exit_code);
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && ok;
}

} // namespace machine
