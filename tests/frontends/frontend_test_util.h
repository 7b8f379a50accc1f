// Helpers of the front-end tests: a recording input sink, test frames,
// pseudo-terminals and a private X server.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frontends/frontend.h"

namespace frontends_test {

std::string key_name(machine::Key key);

// Writes down everything a front end delivers, one line per call.
class Recorder : public machine::InputSink {
  public:
    void key_pressed(machine::Key key, char character, bool shift) override
    {
        std::string line = "press " + key_name(key);
        if (key == machine::Key::Character)
            line += std::string(" '") + character + "'";
        if (shift)
            line += " shift";
        log.push_back(line);
    }
    void key_held(machine::Key key, bool held) override
    {
        log.push_back((held ? "hold " : "free ") + key_name(key));
    }
    void shift_held(bool held) override { log.push_back(held ? "shift down" : "shift up"); }
    std::vector<std::string> log;
};

// An accelerator frame of the busy test picture.
frontends::MonitorFrame picture_frame(int width, int height, int seed = 1);
frontends::MonitorFrame console_frame(const std::string& text);

// A pseudo-terminal of `columns` x `rows`. What the program side writes is
// read at once by a thread of its own, so that no write ever waits.
struct Pty {
    Pty(int columns, int rows);
    ~Pty();
    void resize(int columns, int rows);
    // What the program side has written since the last call, once it has
    // been quiet for `quiet_ms`.
    std::string read_output(int quiet_ms = 30);
    void type(const std::string& bytes);
    // A terminal that does not read (a frozen one, XOFF, a stalled link)
    // while paused: what is written stays in the pty's small buffer.
    void pause_reading(bool paused) { paused_ = paused; }
    // fork() at a moment when the reader thread is inside no allocation:
    // a child inherits whatever lock another thread held (the sanitizers'
    // allocator has no fork handling) and would wait on it for ever.
    pid_t fork_quietly();
    int master = -1;
    int slave = -1;

  private:
    void read_loop();
    std::mutex mutex_;
    std::string collected_;
    std::chrono::steady_clock::time_point last_arrival_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> reading_{false};
    std::atomic<bool> paused_{false};
    std::thread reader_;
};

// Xvfb on a display of its own, for as long as the object lives.
class PrivateX {
  public:
    PrivateX();
    ~PrivateX();
    bool ok() const { return pid_ > 0 && !display_.empty(); }
    const std::string& display() const { return display_; }
    // The X server ends (as when it is killed under its clients).
    void stop();

  private:
    int pid_ = -1;
    std::string display_;
};

bool have_program(const std::string& name);

} // namespace frontends_test
