// The machine's monitor: the accelerator's picture while the board's output
// switch selects it, else the 98 side. The picture is what a monitor fed by
// the chip would see, computed from the board's registers; the monitor also
// writes the --screenshot captures and the --vram-dump picture.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace machine {

class Board;
struct MachineConfig;

class Monitor {
  public:
    struct Picture {
        int width = 0, height = 0;
        std::vector<uint8_t> rgb; // 3 bytes per pixel, row by row
    };

    // A monitor on `board`, which outlives it, with the machine's screenshot
    // options.
    Monitor(const Board& board, const MachineConfig& config) : board_(board), config_(config) {}

    // Screen size from the CRT controller's display-end registers; black
    // unless the chip is awake and in its 32-bit mode; pixels from display
    // start and line offset, memory addresses wrapping at the memory size.
    // Empty without a board.
    Picture accelerator_picture() const;
    bool accelerator_shown() const;

    // The program blocks reading a key: capture when the accelerator's
    // picture is shown.
    void on_key_wait();
    // The board's output switch is turning away from the accelerator.
    void on_switch_away();
    // Captures taken so far, those that could not be written among them.
    int screenshot_count() const { return screenshots_; }
    // A launcher that goes on in a new run numbers its captures on from the
    // last run's, so that none is written over.
    void number_screenshots_from(int count) { screenshots_ = count; }
    // A capture could not be written (each failure is reported on stderr).
    bool screenshot_failed() const { return output_failed_; }

    // All of video memory as one picture, pitch pixels wide (1024 while the
    // CRT controller holds no pitch). False when it could not be written
    // (reported on stderr); no video memory is nothing to write.
    bool write_vram_dump(const std::string& path) const;

    // A --screenshot pattern: at most one printf integer conversion (flags,
    // width and precision of up to two digits, d i u o x X), no other
    // conversion but %%.
    static bool valid_pattern(const std::string& pattern);
    // The file name of capture `n` (counted from 0) under a valid pattern.
    static std::string capture_name(const std::string& pattern, int n);

  private:
    void capture();

    const Board& board_;
    const MachineConfig& config_;
    int screenshots_ = 0;
    bool output_failed_ = false;
};

} // namespace machine
