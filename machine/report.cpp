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

// Until every device answers these questions, a device that does not yet
// reports reads as idle.
template <class B> bool accelerator_selected(B& b)
{
    if constexpr (requires { b.accelerator_selected(); })
        return b.accelerator_selected();
    return false;
}
template <class B> std::optional<std::string> mode_name(B& b)
{
    if constexpr (requires { b.mode_name(); })
        return b.mode_name();
    return std::nullopt;
}
template <class B> long pitch_pixels(B& b)
{
    if constexpr (requires { b.pitch_pixels(); })
        return static_cast<long>(b.pitch_pixels());
    return 0;
}
template <class B> long display_start_pixels(B& b)
{
    if constexpr (requires { b.display_start_pixels(); })
        return static_cast<long>(b.display_start_pixels());
    return 0;
}
template <class B> std::optional<int> vendor_code_selected(B& b)
{
    if constexpr (requires { b.vendor_code_selected(); })
        return b.vendor_code_selected();
    return std::nullopt;
}
template <class E> long handles_open(E& e)
{
    if constexpr (requires { e.handles_open(); })
        return static_cast<long>(e.handles_open());
    return 0;
}
template <class E> long pages_peak(E& e)
{
    if constexpr (requires { e.pages_peak(); })
        return static_cast<long>(e.pages_peak());
    return 0;
}
template <class M> long screenshot_count(M& m)
{
    if constexpr (requires { m.screenshot_count(); })
        return static_cast<long>(m.screenshot_count());
    return 0;
}

} // namespace

std::string report_json(Machine& machine, int exit_code)
{
    Board& board = machine.board();
    EmsDriver& ems = machine.ems();
    std::ostringstream out;
    out << "{\n";
    out << "  \"exit_code\": " << exit_code << ",\n";
    out << "  \"monitor\": " << (accelerator_selected(board) ? "\"accelerator\"" : "\"98\"") << ",\n";
    out << "  \"port_6a\": "
        << (machine.port_6a() < 0 ? std::string("null") : std::to_string(machine.port_6a())) << ",\n";
    out << "  \"key_definitions_restored\": "
        << (machine.keyboard().definitions_restored() ? "true" : "false") << ",\n";
    out << "  \"ems_handles_open\": " << handles_open(ems) << ",\n";
    out << "  \"ems_pages_peak\": " << pages_peak(ems) << ",\n";
    out << "  \"far_heap_peak_bytes\": " << machine.dos().far_heap_peak_bytes() << ",\n";
    out << "  \"screenshots\": " << screenshot_count(machine.monitor()) << ",\n";
    out << "  \"board\": {\n";
    out << "    \"mode\": " << json(mode_name(board)) << ",\n";
    out << "    \"pitch\": " << pitch_pixels(board) << ",\n";
    out << "    \"display_start\": " << display_start_pixels(board) << ",\n";
    out << "    \"vendor_code_selected\": " << json(vendor_code_selected(board)) << "\n";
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
