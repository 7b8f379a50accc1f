// The emulated PC-98 machine: owns every device; the program's platform
// calls (machine/platform_seam) reach them through Machine::current().
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "machine/machine_config.h"
#include "machine/mode_flip_flops.h"
#include "machine/step_pacer.h"

namespace machine {

// Exit code of the machine itself (bad option, command line it refuses).
constexpr int machine_usage_exit = 64;
// Exit code of a run that the host refused what the machine needs: memory,
// or a file descriptor to convert the command line with.
constexpr int host_refused_exit = 71;

// Host requests, safe to call from a signal handler. A Ctrl-C is a break
// for the DOS side (SIGINT, or the Ctrl-C key of a script or a front end),
// noticed at the next DOS call of any kind, which runs the program's break
// handler. The host ending the session (SIGTERM, SIGHUP) is taken the same
// way, but the run then ends with 128 + the signal number whatever code the
// handler ends with.
void request_ctrl_c();
void request_termination(int signal_number);
// The host ends the session with `exit_code`, as request_termination does
// (a front end that lost its display, a terminal gone).
void request_end(int exit_code);
// Writes the report with what the machine holds now and ends the process
// at once with `exit_code`, for a host that gives no way back to the
// machine. Async-signal-safe.
[[noreturn]] void end_run_now(int exit_code);
// Every signal whose default action ends the process, besides those of a
// fault (SIGSEGV and the like): SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU,
// SIGALRM, SIGUSR1, SIGUSR2, SIGPWR, SIGVTALRM, SIGPROF, SIGXFSZ,
// SIGSTKFLT and the real-time signals.
struct SignalList {
    int numbers[64];
    int count = 0;
    void add(int signal_number) { numbers[count++] = signal_number; }
    const int* begin() const { return numbers; }
    const int* end() const { return numbers + count; }
};
SignalList ending_signals(); // allocates nothing
// The ending signals as above: SIGINT is a break, the others end the
// session. A second one before the run has ended ends the process at once
// by that signal, after writing the report (the terminal front end gives
// the terminal back on the way out). SIGXFSZ that the kernel sends for a
// write past the file-size limit is passed over: the write fails with EFBIG
// and the output says so. SIGPIPE is ignored: the console notices a closed
// pipe itself (see Dos).
void install_signal_handlers();

// Exit code of a run whose window lost its X connection (an X error such as
// the window destroyed by another client, or the X server gone).
constexpr int display_lost_exit = 69;

// Exit code of a run whose standard output was a pipe that lost its reader
// (128 + SIGPIPE, as the shell shows a process that SIGPIPE ended).
constexpr int broken_pipe_exit = 141;

// An argument of the program's command line as a launcher hands it to
// Machine::run: host text (UTF-8), which the run converts to code page 932,
// or a DOS path that the launcher made from names it converted itself, in
// code page 932 already and taken as it is.
struct ProgramArgument {
    std::string text;
    bool cp932 = false;
    bool operator==(const ProgramArgument&) const = default;
};
// Host text arguments, each for the run to convert.
std::vector<ProgramArgument> host_text_arguments(const std::vector<std::string>& arguments);

class Dos;
class FileView;
class Keyboard;
class Board;
class EmsDriver;
class Monitor;
class View;
class Worker;

class Machine {
  public:
    explicit Machine(const MachineConfig& config);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Makes this machine what a fresh Machine(config) would be, for this or
    // another configuration, keeping the host memory of its big parts
    // (video memory, EMS pages): only what the last run wrote is cleared.
    // Files the last run left open are closed, its far heap freed, and no
    // front end is attached.
    void reset(const MachineConfig& config);

    // The machine that the platform calls reach; set while run() runs.
    static Machine& current() { return *current_; }

    // Runs `entry` with the program's command line (host UTF-8 arguments
    // without the program name, converted to code page 932 here; argv[0] is
    // the program's DOS path) and returns the program's exit code. A command
    // line that does not convert or is over 127 characters is refused with a
    // `pc98:` message on stderr and 64. Writes the report and the
    // video-memory dump at the end, on every way out.
    int run(int (*entry)(int, char**), const std::vector<std::string>& arguments);
    // The same, with arguments that a launcher may have made in code page
    // 932 already (ProgramArgument).
    int run(int (*entry)(int, char**), const std::vector<ProgramArgument>& arguments);

    // The front end's view of the monitor (one that shows nothing and has
    // no keyboard until a front end is attached, or for nullptr).
    void set_frontend(std::unique_ptr<View> frontend);
    // Lets the front end take the host's input (into the keyboard unless a
    // script drives it) and redraw when it is due.
    void poll_frontend();
    // The same, when the front end has not been polled for a while: for
    // DOS calls that a program may make in a long run without a console
    // call (a scan through a large file), so that a Ctrl-C key still
    // reaches the machine soon.
    void poll_frontend_if_idle();
    // A DOS console status call: one step of a digit key's scroll takes its
    // time while the host's keyboard drives the machine (step_pacer.h) and
    // the program may be scrolling (`after_key_read`, see Dos).
    void pace_scroll_status(bool after_key_read);
    // For a program that waits for a key with none waiting: the key script
    // types its next, or the view waits for the user's, with `check_break`
    // between waits. False when no key will come (the script is used up,
    // or the view has no keyboard).
    bool wait_for_key(const std::function<void()>& check_break);

    const MachineConfig& config() const { return config_; }
    Dos& dos() { return *dos_; }
    // platform/worker.h file_bytes: the bytes read into memory the machine
    // keeps from one call to the next.
    const uint8_t* file_bytes(int16_t handle, uint32_t back, uint32_t* size);
    Keyboard& keyboard() { return *keyboard_; }
    Board& board() { return *board_; }
    EmsDriver& ems() { return *ems_; }
    Monitor& monitor() { return *monitor_; }
    Worker& worker() { return *worker_; }
    View& frontend() { return *frontend_; }

    // PC-98 port 0x6A: last value written, or -1.
    ModeFlipFlops& mode_flip_flops() { return mode_flip_flops_; }
    int port_6a() const { return mode_flip_flops_.last_written(); }

  private:
    // Sets the callbacks by which one device tells the machine of what
    // another must see, and gives the DOS side what it asks of the rest,
    // once the devices are made.
    void wire_devices();
    // What a core does while it waits for the other: video memory (the
    // second core), then EMS pages provided ahead of the program. Whether
    // there was any.
    bool provide_ahead();
    // Read on every platform call (a port write for every bank change).
    static inline Machine* current_ = nullptr;
    MachineConfig config_;
    std::unique_ptr<Dos> dos_;
    std::unique_ptr<FileView> file_view_;
    std::unique_ptr<Keyboard> keyboard_;
    std::unique_ptr<Board> board_;
    std::unique_ptr<EmsDriver> ems_;
    std::unique_ptr<Monitor> monitor_;
    std::unique_ptr<View> frontend_;
    // Last, so that its thread has stopped before the devices go.
    std::unique_ptr<Worker> worker_;
    ScrollStatusPacer scroll_status_pacer_;
    ModeFlipFlops mode_flip_flops_;
    std::chrono::steady_clock::time_point last_poll_{};
};

} // namespace machine
