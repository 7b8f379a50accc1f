// JPEG streams built byte by byte for the parser's tests, and a way to run a
// piece of the program inside an emulated machine with its console captured.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/program_state.h"
#include "display/display_state.h"
#include "driver/reset.h"
#include "machine/machine.h"
#include "platform/dos.h"
#include "tests/support/program_harness.h"
#include "tests/support/support.h"

namespace jpeg_bytes {

inline std::string be16(unsigned value)
{
    return std::string{static_cast<char>(value >> 8 & 0xFF), static_cast<char>(value & 0xFF)};
}

inline std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s += static_cast<char>(b);
    return s;
}

inline const std::string soi = bytes({0xFF, 0xD8});
inline const std::string eoi = bytes({0xFF, 0xD9});

// Marker, length field (payload + 2) and payload.
inline std::string segment(int marker, const std::string& payload)
{
    return bytes({0xFF, marker}) + be16(static_cast<unsigned>(payload.size() + 2)) + payload;
}

// A marker with a length field of its own choosing and the given payload.
inline std::string segment_with_length(int marker, unsigned length, const std::string& payload)
{
    return bytes({0xFF, marker}) + be16(length) + payload;
}

// One 8-bit DQT table body: Pq/Tq byte and 64 step sizes in zigzag order.
inline std::string quant_table8(int id, int step = 1)
{
    return std::string(1, static_cast<char>(id)) + std::string(64, static_cast<char>(step));
}

// One DHT table body: Tc/Th byte, sixteen counts, the symbols.
inline std::string huffman_table(int class_and_id, const std::vector<int>& counts, const std::string& symbols)
{
    std::string s(1, static_cast<char>(class_and_id));
    for (int i = 0; i < 16; ++i)
        s += static_cast<char>(i < static_cast<int>(counts.size()) ? counts[i] : 0);
    return s + symbols;
}

struct FrameComponent {
    int id, hv, tq;
};
inline std::string frame_body(int precision, int height, int width, const std::vector<FrameComponent>& c)
{
    std::string s = std::string(1, static_cast<char>(precision)) + be16(static_cast<unsigned>(height)) +
                    be16(static_cast<unsigned>(width)) + std::string(1, static_cast<char>(c.size()));
    for (auto& x : c)
        s += bytes({x.id, x.hv, x.tq});
    return s;
}

struct ScanEntry {
    int id, tables;
};
inline std::string scan_body(const std::vector<ScanEntry>& c)
{
    std::string s(1, static_cast<char>(c.size()));
    for (auto& x : c)
        s += bytes({x.id, x.tables});
    return s + bytes({0, 63, 0});
}

// Tables of the smallest valid greyscale stream: every DC difference and
// every AC symbol has the one-bit code 0 (DC category 0, AC EOB).
inline std::string minimal_tables()
{
    return segment(0xDB, quant_table8(0)) + segment(0xC4, huffman_table(0x00, {1}, std::string(1, '\0'))) +
           segment(0xC4, huffman_table(0x10, {1}, std::string(1, '\0')));
}

// Entropy-coded data of `blocks` flat blocks (two zero bits each), padded
// with one bits.
inline std::string flat_scan_data(int blocks)
{
    int bits = 2 * blocks;
    std::string s(static_cast<size_t>((bits + 7) / 8), '\0');
    int pad = static_cast<int>(s.size()) * 8 - bits;
    if (pad > 0)
        s.back() = static_cast<char>((1 << pad) - 1);
    return s;
}

// A whole greyscale picture of width x height with flat blocks.
inline std::string grey_picture(int width, int height, const std::string& before_frame = "")
{
    int mcus = ((width + 7) / 8) * ((height + 7) / 8);
    return soi + minimal_tables() + before_frame +
           segment(0xC0, frame_body(8, height, width, {{1, 0x11, 0}})) +
           segment(0xDA, scan_body({{1, 0x00}})) + flat_scan_data(mcus) + eoi;
}

struct Outcome {
    int exit_code;   // kReturned when the body came back without ending the process
    std::string out; // console text as UTF-8
};
inline constexpr int kReturned = -1000;

// Runs `body` as the program on a headless machine whose drive T: is `dir`.
inline Outcome run_in_machine(const support::TempDir& dir, const std::function<void()>& body)
{
    machine::MachineConfig config;
    config.drives = {{'T', dir.path()}};
    config.display = machine::FrontendKind::None;
    config.console = machine::ConsoleMode::Sjis;
    machine::Machine pc(config);
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    int code = support::run_as_program(pc, body, {}, kReturned);
    std::fflush(stdout);
    std::string raw = testing::internal::GetCapturedStdout();
    return {code, support::cp932_to_utf8(raw)};
}

// `data` as the file T:\CASE.JPG, opened and handed to `parse`.
inline Outcome run_on_file(const std::string& data, const std::function<void()>& parse, int detail = 1,
                           bool multi = false)
{
    support::TempDir dir;
    support::write_file(dir.file("CASE.JPG"), data);
    return run_in_machine(dir, [&] {
        g_state.settings.detail_level = static_cast<int16_t>(detail);
        g_state.settings.key_wait = 0;
        g_state.settings.multi_resource = static_cast<int16_t>(multi ? -1 : 0);
        g_state.input.file = dos::open_file("T:\\CASE.JPG");
        ASSERT_GE(g_state.input.file, 0) << "the machine did not open the test file";
        parse();
    });
}

} // namespace jpeg_bytes
