// How the fuzzer reads its three option bytes (fuzz_viewer.cpp's comment
// tells the layout): one decoding for the fuzzer and for tests/malformed,
// which replays its findings.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

struct FuzzOptions {
    std::vector<std::string> arguments; // the viewer's, before the file name
    int vram_mb;
    int ems_pages;    // 0: no EMS driver
    const char* keys; // the key script, or null for none
    int far_heap_kb;
};

inline constexpr int OUTPUT_MODES[8] = {0, 1, 2, 3, 5, 6, 8, -1};
inline constexpr int DETAIL_LEVELS[4] = {1, 0, 2, 5};
inline constexpr int VRAM_MB[4] = {1, 2, 4, 4};
inline constexpr int EMS_PAGES[4] = {2048, 0, 4, 64}; // 0: no driver
inline constexpr const char* LEFT_OFFSETS[8] = {nullptr,  "-o8",  "-o64",   "-o640",
                                                "-o2000", "-o-8", "-o-640", "-o32767"};
inline constexpr const char* CLEAR_MODES[4] = {nullptr, "-c0", "-c2", "-c1"};
inline constexpr const char* WIDTH_LIMITS[4] = {nullptr, "-l640", "-l1024", "-l2044"};
// Scripts that move in every direction, flip to the 98 side, end with each
// ending key, and break in with Ctrl-C while viewing and while decoding. A
// digit key scrolls until a key is pressed: each is stopped after a few
// steps, as a user would, since a scroll over a picture of 32767 lines with
// EMS behind it takes seconds under the sanitizers, which -timeout=1 would
// take for a hang.
inline constexpr const char* KEY_SCRIPTS[8] = {
    nullptr, // no script, no keyboard: every read gets return
    "space",
    "up*3,down*3,left*2,right*2,space",
    "8,pause:40,x,2,pause:40,x,4,pause:40,x,6,pause:40,x,esc",
    "tab,space,return",
    "shift+up,shift+down,shift+left,shift+right,2,pause:30,x,8,pause:30,x,return",
    "ctrl-c",
    "pause:3,ctrl-c",
};

inline FuzzOptions decode_options(uint8_t b0, uint8_t b1, uint8_t b2)
{
    FuzzOptions o;
    if (OUTPUT_MODES[b0 & 7] >= 0)
        o.arguments.push_back("-m" + std::to_string(OUTPUT_MODES[b0 & 7]));
    if (b0 & 0x08)
        o.arguments.push_back("-y");
    o.arguments.push_back("-i" + std::to_string(DETAIL_LEVELS[(b0 >> 4) & 3]));
    o.arguments.push_back("-d" + std::to_string(b0 >> 6));
    for (const char* option : {LEFT_OFFSETS[b2 & 7], CLEAR_MODES[(b2 >> 3) & 3], WIDTH_LIMITS[(b2 >> 5) & 3]})
        if (option)
            o.arguments.push_back(option);
    if (b2 & 0x80)
        o.arguments.push_back("-w0");
    o.vram_mb = VRAM_MB[b1 & 3];
    o.ems_pages = EMS_PAGES[(b1 >> 2) & 3];
    o.keys = KEY_SCRIPTS[(b1 >> 4) & 7];
    o.far_heap_kb = (b1 & 0x80) ? 128 : 560;
    return o;
}

} // namespace fuzz
