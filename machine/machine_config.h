// What the machine options set: the configuration that the machine and
// each of its devices are made from (machine/options reads it).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace machine {

enum class PortScheme { A, B, C, None };
enum class FrontendKind { Auto, Window, Terminal, None };
// How the terminal front end draws the picture (auto: as the terminal answers).
enum class TerminalGraphicsKind { Auto, Kitty, Sixel, Blocks };
enum class ConsoleMode { Utf8, Sjis };
enum class EmsFault { None, Frame, Counts, Alloc, Map };

// A drive whose root holds exactly these files and nothing else, listed by
// the wildcard search in this order: how the kirimon launcher hands the
// program several host files, or standard input, as one wildcard run.
struct ListedFile {
    std::string dos_name;  // code page 932, unique on the drive without regard to ASCII case
    std::string host_path; // the host file it opens
};
struct ListedDrive {
    char letter; // upper case
    std::vector<ListedFile> files;
};

// Everything the machine options can set, with the default machine's values.
struct MachineConfig {
    PortScheme board = PortScheme::A;
    int slot = 0;
    uint8_t chip = 0xA8;
    uint8_t vendor = 0xFA;
    int vram_mb = 4;
    bool ems_present = true;
    int ems_pages = 2048;
    uint8_t ems_version = 0x40; // BCD, 4.0
    EmsFault ems_fault = EmsFault::None;
    int ems_fault_map_call = 0; // map:N, counted from 1
    uint32_t far_heap_kb = 560;
    std::vector<std::pair<char, std::string>> drives; // letter (upper case), host dir
    std::vector<ListedDrive> listed_drives;           // letters that no host dir has
    // Host names longer than this (code page 932 bytes) are given short
    // aliases (machine/dos_names); by default what the search record holds.
    size_t longest_dos_name = 255;
    std::optional<std::string> keys; // key script
    FrontendKind display = FrontendKind::Auto;
    TerminalGraphicsKind terminal_graphics = TerminalGraphicsKind::Auto;
    ConsoleMode console = ConsoleMode::Utf8;
    std::string screenshot; // PATTERN.png or empty
    std::string vram_dump;  // FILE.png or empty
    std::string report;     // FILE.json or empty
    int cores = 0;          // processor cores for the program; 0: the host's (see Machine)
};

} // namespace machine
