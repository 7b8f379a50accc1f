// Bytes for the terminal, written without ever waiting for it: the
// descriptor does not block, what the terminal does not take at once waits
// here and goes out as it reads (the view drains it from its poll), and a
// view paints its next frame only once the last one is out, so a slow
// terminal gets fewer frames rather than holding the machine back. A
// frame is thus written whole or, at a stop, cut off once a short deadline
// has passed; the terminal's own restore then closes what was cut.
#pragma once
#include <chrono>
#include <string>
#include <string_view>

namespace frontends {

// A descriptor for writing to the terminal on `fd` that never blocks: the
// terminal opened again (a description of its own, so that standard output
// and the shell's terminal keep blocking), or else `fd` itself made
// non-blocking until the terminal is given back. Takes `fd` over.
int nonblocking_terminal_output(int fd);

class TerminalWriter {
  public:
    explicit TerminalWriter(int fd) : fd_(fd) {}
    // Queues `bytes` and writes what the terminal takes now.
    void write(std::string_view bytes);
    // Writes what the terminal takes now; true when nothing waits.
    bool flush();
    bool idle() const { return sent_ == queue_.size(); }
    // Gives the terminal up to `limit` to take what waits and drops the
    // rest; true when it took everything.
    bool finish(std::chrono::milliseconds limit);
    // The terminal is gone (a write failed other than for want of room):
    // nothing more is written.
    bool broken() const { return broken_; }

  private:
    void drop();
    int fd_;
    std::string queue_;
    size_t sent_ = 0;
    bool broken_ = false;
};

} // namespace frontends
