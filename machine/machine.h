// The emulated PC-98 machine: owns every device; the program's platform
// calls (machine/platform_seam) reach them through Machine::current().
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace machine {

enum class PortScheme { A, B, C, None };
enum class FrontendKind { Auto, Window, Terminal, None };
enum class ConsoleMode { Utf8, Sjis };
enum class EmsFault { None, Frame, Counts, Alloc, Map };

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
    std::optional<std::string> keys;                  // key script
    FrontendKind display = FrontendKind::Auto;
    ConsoleMode console = ConsoleMode::Utf8;
    std::string screenshot; // PATTERN.png or empty
    std::string vram_dump;  // FILE.png or empty
    std::string report;     // FILE.json or empty
};

// Thrown by the DOS exit service; Machine::run catches it.
struct ProcessExit {
    int code;
};

// Exit code of the machine itself (bad option, command line it refuses).
constexpr int machine_usage_exit = 64;

// Host requests, safe to call from a signal handler: a Ctrl-C for the DOS
// side (noticed at the next console call), or the end of the session.
void request_ctrl_c();
void request_termination();
// SIGINT marks a Ctrl-C; SIGTERM (and SIGHUP) end the session cleanly at
// the next console call (a second one ends the process at once).
void install_signal_handlers();

class Dos;
class Keyboard;
class Board;
class EmsDriver;
class Monitor;
class View;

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

    // The front end's view of the monitor (one that shows nothing and has
    // no keyboard until a front end is attached, or for nullptr).
    void set_frontend(std::unique_ptr<View> frontend);
    // Lets the front end take the host's input (into the keyboard unless a
    // script drives it) and redraw when it is due.
    void poll_frontend();
    // True once (and clears it) when a Ctrl-C is pending.
    bool take_ctrl_c();
    bool termination_requested() const;

    const MachineConfig& config() const { return config_; }
    Dos& dos() { return *dos_; }
    Keyboard& keyboard() { return *keyboard_; }
    Board& board() { return *board_; }
    EmsDriver& ems() { return *ems_; }
    Monitor& monitor() { return *monitor_; }
    View& frontend() { return *frontend_; }

    // PC-98 port 0x6A: last value written, or -1.
    int port_6a() const { return port_6a_; }
    void write_port_6a(uint8_t value) { port_6a_ = value; }

  private:
    // Read on every platform call (a port write for every bank change).
    static inline Machine* current_ = nullptr;
    MachineConfig config_;
    std::unique_ptr<Dos> dos_;
    std::unique_ptr<Keyboard> keyboard_;
    std::unique_ptr<Board> board_;
    std::unique_ptr<EmsDriver> ems_;
    std::unique_ptr<Monitor> monitor_;
    std::unique_ptr<View> frontend_;
    int port_6a_ = -1;
};

} // namespace machine
