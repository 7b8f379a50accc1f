// The PC-98's mode flip-flops, set through a write-only port: the machine
// emulates none of the modes, and keeps only the last value written for
// its report.
#pragma once
#include <cstdint>

namespace machine {

class ModeFlipFlops {
  public:
    static constexpr uint16_t PORT = 0x6A;

    bool answers(uint16_t port) const { return port == PORT; }
    // A write-only port reads as an open bus.
    uint8_t read() const { return 0xFF; }
    void write(uint8_t value) { last_written_ = value; }
    // The last value written, or -1 when none was.
    int last_written() const { return last_written_; }

  private:
    int last_written_ = -1;
};

} // namespace machine
