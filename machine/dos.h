// The MS-DOS side of the machine: files and the wildcard search over its
// drives (machine/dos_drives), the console's output (machine/dos_console)
// and its keyboard calls, the interrupt vectors, the far heap
// (machine/far_heap), the process exit and Ctrl-C. machine/platform_seam
// forwards the program's platform/dos.h calls here.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "machine/dos_console.h"
#include "machine/dos_drives.h"
#include "machine/far_heap.h"
#include "machine/machine_config.h"
#include "platform/dos.h"

namespace machine {

class Keyboard;

// Thrown by the DOS exit service; Machine::run catches it.
struct ProcessExit {
    int code;
};

// A break the DOS side is to act on now: the exit code the run ends with,
// and whether the host ended the session (its code then stands whatever
// the program's handler does).
struct DosBreak {
    int exit_code;
    bool from_host;
};

// What the DOS side asks of the rest of the machine, which sets these when
// it makes its devices (Machine::wire_devices) and sets them again when it
// makes them anew: each holds for the devices it was set with.
struct DosLinks {
    // A pending break, taken (cleared) by the call; an end by the host
    // comes before a Ctrl-C.
    std::function<std::optional<DosBreak>()> take_break;
    // The host's standard output is a pipe without a reader: the run ends
    // like a host termination, with broken_pipe_exit.
    std::function<void()> end_for_broken_pipe;
    // The front end's turn to take the host's input and redraw; the second
    // only when it has not had one for a while.
    std::function<void()> poll_frontend;
    std::function<void()> poll_frontend_if_idle;
    // A console read with no key waiting: the key script types its next, or
    // the view waits for the user's, with `check_break` between waits;
    // false when no key will come (Machine::wait_for_key).
    std::function<bool(const std::function<void()>& check_break)> wait_for_key;
    // A console status call, whose time a digit key's scroll step may take
    // (Machine::pace_scroll_status).
    std::function<void(bool after_key_read)> pace_scroll_status;
    // The EMS driver's segment, where interrupt 0x67 points; none without one.
    std::function<std::optional<uint16_t>()> ems_segment;
    // The keyboard the console reads.
    Keyboard* keyboard = nullptr;
};

// A read-only view of a file's bytes from some offset to its end: the
// host's mapping of the file, so that no fresh memory is filled with them,
// or a copy where the file cannot be mapped.
class FileView {
  public:
    FileView() = default;
    ~FileView() { clear(); }
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;

    const uint8_t* data() const { return map_ ? static_cast<const uint8_t*>(map_) + skip_ : copy_.data(); }
    size_t size() const { return size_; }
    void clear();

  private:
    friend class Dos;
    void* map_ = nullptr;
    size_t map_size_ = 0;
    size_t skip_ = 0; // from the mapping's page-aligned start
    size_t size_ = 0;
    std::vector<uint8_t> copy_;
};

class Dos {
  public:
    // The drives, the far heap and the console as `config` sets them. The
    // machine connects it to the rest before any DOS call.
    explicit Dos(const MachineConfig& config);
    ~Dos();
    Dos(const Dos&) = delete;
    Dos& operator=(const Dos&) = delete;

    // --- the services of platform/dos.h. Each but the last two first
    // notices a pending break (DosLinks::take_break) and runs the program's handler.
    // open_file opens only regular files, and never waits. Console output
    // that meets a pipe without a reader ends the run (broken_pipe_exit).
    int16_t open_file(const char* path);
    int16_t read_file(int16_t handle, uint8_t* buffer, uint16_t count);
    // The open file's bytes from `back` bytes before its position to its
    // end (at most MAX_HOST_BYTES of them), mapped (or read where they
    // cannot be) without a DOS call and without moving the position; false
    // when they cannot be had.
    bool view_file(int16_t handle, uint32_t back, FileView& view);
    static constexpr size_t MAX_HOST_BYTES = size_t{1} << 30;
    void close_file(int16_t handle);
    int16_t find_first(const char* pattern, dos::FindRecord* record);
    int16_t find_next(dos::FindRecord* record);
    void write_console(const char* text, size_t length);
    uint8_t console_input();
    bool console_status();
    dos::FarAddress get_vector(uint8_t interrupt_number);
    void* far_alloc(uint32_t bytes);
    void far_free(void* block);
    [[noreturn]] void exit_process(int code);
    void set_break_handler(void (*handler)(int)) { break_handler_ = handler; }

    // --- for the machine, the front ends and tests
    void connect(DosLinks links) { links_ = std::move(links); }
    // The host path a DOS path (code page 932) names: drive letters through
    // --drive or a listed drive (machine/dos_drives), '\' and '/' as
    // separators.
    // nullopt when the drive has no mapping, the path does not convert, or a
    // component does not exist.
    std::optional<std::string> host_path(std::string_view dos_path) const;
    // Everything written to the console so far, as UTF-8 with control
    // characters in caret notation (the 98-side screen). Only the most
    // recent part is kept once it grows large.
    const std::string& console_text() const { return console_.text(); }
    // The host path of the file the program opened last (empty before any).
    const std::string& last_opened() const { return last_opened_; }
    uint64_t far_heap_peak_bytes() const { return far_heap_.peak_bytes(); }
    uint64_t far_heap_in_use() const { return far_heap_.in_use(); }
    // Writes what is held back and flushes stdout (before a wait, at exit).
    void flush_console();

    // --- what the program opened, for a launcher that explains a run
    // A file that the wildcard search returned and the program did not
    // open: `dos_path` is the path whose open failed (`tried`), or the
    // match's path when the program went on without trying to open it;
    // `first` when it was the first match of its search.
    struct UnopenedMatch {
        std::string dos_path;
        bool tried = false;
        bool first = false;
    };
    using UnopenedObserver = std::function<void(const UnopenedMatch&)>;
    void watch_unopened_matches(UnopenedObserver observer) { unopened_ = std::move(observer); }
    // A launcher's look at each regular file before it opens: it returns the
    // host path to open in its place (a re-encoding of it) or the same path.
    using OpenFilter = std::function<std::string(const std::string& host_path)>;
    void filter_opens(OpenFilter filter) { open_filter_ = std::move(filter); }
    // Every open of the program passes here with its result (machine/platform_seam).
    void note_open(std::string_view dos_path, int16_t handle);
    // The DOS path of the program's latest open, and whether it failed.
    const std::string& last_open_path() const { return last_open_path_; }
    bool last_open_failed() const { return last_open_failed_; }

  private:
    struct Search {
        std::vector<std::string> names; // code page 932, in the order returned
        std::string prefix;             // the pattern's directory part
    };

    // Reports a match that was returned and never tried (see UnopenedMatch).
    void settle_match();

    // Every DOS call notices a pending break, as DOS does with BREAK ON.
    // Console calls let the front end take the host's input each time, the
    // others when it has not done so for a while.
    void dos_call();
    void console_call();
    // Console output: a console call, but in a web page only a break check.
    void output_call();
    // Runs the program's break handler for a pending break; an end by the
    // host ends the run even when the handler returns.
    void check_break();
    int16_t next_match(dos::FindRecord* record);

    DosLinks links_;
    DosDrives drives_;
    std::map<int16_t, int> files_; // DOS handle -> host descriptor
    std::map<uint32_t, Search> searches_;
    uint32_t next_search_ = 1;
    FarHeap far_heap_;
    DosConsole console_;
    void (*break_handler_)(int) = nullptr;
    std::string last_opened_;
    std::vector<uint8_t> typed_; // bytes of a key definition still to be read
    UnopenedObserver unopened_;
    OpenFilter open_filter_;
    std::optional<UnopenedMatch> pending_match_; // returned by the search, not yet tried
    std::string last_open_path_;
    bool last_open_failed_ = false;
    // The exit code of an end by the host under way: the process exits
    // with it whatever code the program's handler gives.
    std::optional<int> host_exit_;
    // The program has read a key from the console and made no other DOS call
    // since: its status calls may be the steps of a digit key's scrolling.
    // While it decodes, its status calls between rows are not (its file
    // calls come between), though the display follows what is drawn.
    bool after_key_read_ = false;
};

} // namespace machine
