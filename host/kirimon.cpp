// The viewer on the default machine, for people who live in a Linux shell:
// host paths, shell globs and any file name reach the program as DOS paths
// (host/kirimon_plan), progressive and arithmetic-coded files reach it as
// their lossless baseline re-encoding (host/reencode), a run goes on past a
// file that fails, and what goes wrong is said in English on standard error
// (host/kirimon_explain) beside the program's own console text.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "core/messages.h"
#include "driver/main.h"
#include "host/file_kind.h"
#include "host/kirimon_explain.h"
#include "host/kirimon_help.h"
#include "host/kirimon_plan.h"
#include "host/launch.h"
#include "host/reencode.h"
#include "host/safe_text.h"
#include "machine/board.h"
#include "machine/cp932.h"
#include "machine/dos.h"
#include "machine/dos_names.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/monitor.h"

namespace {

// The most of standard input kept: far more than any picture the viewer
// can show, and a bound on what an endless input can fill.
constexpr uint64_t stdin_limit_bytes = 512ull << 20;
// The largest file re-encoded in memory.
constexpr uint64_t reencode_limit_bytes = 512ull << 20;
constexpr size_t HEADER_PROBE_BYTES = 64 << 10;

// A file of bytes the machine opens through /proc (or by a name removed at
// the end where there is no /proc).
class HeldFile {
  public:
    HeldFile() = default;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile() { release(); }

    void release()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        if (!named_.empty())
            unlink(named_.c_str());
        named_.clear();
        path_.clear();
    }

    // A new empty file; false with errno set when none can be made.
    bool make()
    {
        release();
        const char* tmp = getenv("TMPDIR");
        std::string folder = tmp && *tmp ? tmp : "/tmp";
        std::string name = folder + "/kirimon-XXXXXX";
        fd_ = mkstemp(name.data());
        if (fd_ < 0)
            return false;
        std::string proc = "/proc/self/fd/" + std::to_string(fd_);
        if (access(proc.c_str(), R_OK) == 0) {
            unlink(name.c_str());
            path_ = proc;
        } else {
            named_ = name;
            path_ = name;
        }
        return true;
    }

    // Writes all of `data`; false with errno set when the write failed.
    bool write_all(const uint8_t* data, size_t size)
    {
        for (size_t done = 0; done < size;) {
            ssize_t w = ::write(fd_, data + done, size - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                return false;
            done += static_cast<size_t>(w);
        }
        return true;
    }

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

  private:
    int fd_ = -1;
    std::string named_;
    std::string path_;
};

std::string lower_first(std::string text)
{
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// Standard input, copied into a held file up to its bound.
class StdinCopy {
  public:
    std::optional<std::string> make()
    {
        if (!file_.make()) {
            problem_ = "standard input could not be kept: " + lower_first(std::strerror(errno));
            return std::nullopt;
        }
        std::vector<uint8_t> buffer(1 << 16);
        uint64_t total = 0;
        for (;;) {
            ssize_t n = read(0, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                problem_ = "standard input could not be read: " + lower_first(std::strerror(errno));
                return std::nullopt;
            }
            if (n == 0)
                break;
            total += static_cast<uint64_t>(n);
            if (total > stdin_limit_bytes) {
                problem_ = "standard input is longer than " + std::to_string(stdin_limit_bytes >> 20) +
                           " MB, the most kirimon keeps of it";
                file_.release();
                return std::nullopt;
            }
            if (!file_.write_all(buffer.data(), static_cast<size_t>(n))) {
                problem_ = "standard input could not be kept: writing the copy failed: " +
                           lower_first(std::strerror(errno));
                file_.release();
                return std::nullopt;
            }
        }
        return file_.path();
    }
    const std::string& problem() const { return problem_; }

  private:
    HeldFile file_;
    std::string problem_;
};

void say(const std::string& line)
{
    if (line.empty())
        return;
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", line.c_str());
}

// At most `limit` bytes of a file, or nullopt when it cannot be read.
std::optional<std::vector<uint8_t>> read_bytes(const std::string& path, uint64_t limit)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    std::vector<uint8_t> bytes;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        bytes.reserve(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), limit)));
    uint8_t buffer[65536];
    while (bytes.size() < limit) {
        ssize_t n =
            ::read(fd, buffer, static_cast<size_t>(std::min<uint64_t>(sizeof buffer, limit - bytes.size())));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

int output_mode(const std::vector<machine::ProgramArgument>& arguments)
{
    return host::switch_number(arguments, 'm', 3);
}

// Whether a descriptor can still be had; the conversions of names and
// arguments need some, and without them every name would look wrong.
bool descriptor_left()
{
    int fd = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (fd < 0)
        return errno != EMFILE && errno != ENFILE;
    ::close(fd);
    return true;
}

const char* const too_many_open_files =
    "kirimon: too many open files: no file descriptor is left for the run";
// As the machine says it when the host refuses it what it needs.
constexpr int too_many_open_files_exit = 71;

// The key script after its first `used` items ("" once all are used, so
// that a next run is still scripted), or nullopt without a script.
std::optional<std::string> rest_of_script(const std::optional<std::string>& script, size_t used)
{
    if (!script)
        return std::nullopt;
    size_t at = 0;
    for (size_t i = 0; i < used; ++i) {
        size_t comma = script->find(',', at);
        if (comma == std::string::npos)
            return std::string();
        at = comma + 1;
    }
    return script->substr(at);
}

// Everything the launcher does around the program's runs.
class Session {
  public:
    explicit Session(host::KirimonPlan plan) : plan_(std::move(plan)) {}

    int run()
    {
        if (plan_.skipped)
            failed(2);
        for (;;) {
            int code = run_once();
            if (code == 0)
                return result_;
            auto rest = rest_after_failure(code);
            failed(code);
            // The whole run ended (the machine, a signal, Ctrl-C, no board),
            // or the file that failed was the last.
            if (!rest || rest->empty())
                return result_;
            std::optional<std::string> keys = remaining_keys_;
            plan_ = host::plan_rest(plan_, *rest);
            plan_.config.keys = keys;
        }
    }

  private:
    void failed(int code) { result_ = code; }

    // The files after the one the run ended on, when the failure was that
    // file's own and others follow; nullopt when the run as a whole ended.
    std::optional<std::vector<std::pair<std::string, std::string>>> rest_after_failure(int code)
    {
        if (code != 2 && code != 3 && code != 4 && code != 5)
            return std::nullopt;
        if (code == 2 && !open_failed_)
            return std::nullopt; // a bad option, Ctrl-C, no file given or matching
        if (last_host_.empty())
            return std::nullopt;
        std::vector<std::pair<std::string, std::string>> files = host::files_of_run(plan_);
        // The file by its path, else by what it is (a path the DOS resolved otherwise).
        auto at =
            std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == last_host_; });
        if (at == files.end())
            at = std::find_if(files.begin(), files.end(), [&](const auto& f) { return same_file(f.first); });
        if (at == files.end())
            return std::nullopt;
        return std::vector<std::pair<std::string, std::string>>(at + 1, files.end());
    }

    bool same_file(const std::string& host_path) const
    {
        struct stat a {
        }, b{};
        return ::stat(host_path.c_str(), &a) == 0 && ::stat(last_host_.c_str(), &b) == 0 &&
               a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }

    int run_once()
    {
        last_host_.clear();
        open_failed_ = false;
        // The listed files' names as the user knows them, looked up at each open.
        shown_by_host_.clear();
        for (const machine::ListedDrive& drive : plan_.config.listed_drives)
            for (size_t i = 0; i < drive.files.size() && i < plan_.listed_names.size(); ++i)
                shown_by_host_.emplace(drive.files[i].host_path, plan_.listed_names[i].second);
        console_seen_ = 0;
        shown_.clear();
        host::RunHooks hooks;
        hooks.before = [&](machine::Machine& pc) {
            pc.monitor().number_screenshots_from(screenshots_);
            machine::Dos& dos = pc.dos();
            dos.watch_unopened_matches([&](const machine::Dos::UnopenedMatch& match) {
                // A first match that does not open ends the run; the last line says so.
                if (!match.first) {
                    say(host::escaped_for_terminal(host::explain_unopened(plan_, dos, match)));
                    failed(2);
                }
            });
            dos.filter_opens([&](const std::string& host_path) { return opening(dos, host_path); });
        };
        hooks.after = [&](machine::Machine& pc, int code) {
            machine::Dos& dos = pc.dos();
            remaining_keys_ = rest_of_script(plan_.config.keys, pc.keyboard().script_items_used());
            screenshots_ = pc.monitor().screenshot_count();
            if (code == 0) // a file that failed has its own line
                picture_done(dos);
            if (code != 0 && !dos.last_open_path().empty())
                open_failed_ = dos.last_open_failed();
            if (code != 0 && !dos.last_open_failed())
                last_host_ = dos.last_opened();
            else if (code == 2 && open_failed_)
                last_host_ = dos.host_path(dos.last_open_path()).value_or("");
            std::string line;
            auto not_jpeg = not_jpeg_.find(dos.last_opened());
            if ((code == 3 || code == 4) && !dos.last_open_failed() && not_jpeg != not_jpeg_.end())
                line = not_jpeg->second;
            else
                line = host::explain_run(plan_, dos, code);
            say(host::escaped_for_terminal(line));
        };
        // The machine converts the switches with iconv, which needs a
        // descriptor: without one every argument would seem not to convert.
        // The plan's file argument was made by the same conversion.
        for (const auto& [argument, in_cp932] : plan_.program_arguments) {
            bool converts = in_cp932 ? machine::cp932_from_utf8_unavailable() == 0
                                     : machine::cp932_from_utf8(argument).has_value();
            if (!converts && !descriptor_left()) {
                say(too_many_open_files);
                return too_many_open_files_exit;
            }
        }
        return host::launch(plan_.config, kirimon_main, plan_.program_arguments, hooks);
    }

    // The English of the picture shown last, once the next opens or the run ends.
    void picture_done(machine::Dos& dos)
    {
        const std::string& console = dos.console_text();
        if (shown_.empty() || console_seen_ > console.size()) {
            console_seen_ = console.size();
            return;
        }
        std::string_view since = std::string_view(console).substr(console_seen_);
        for (const std::string& line : host::explain_warnings(since, shown_))
            say(host::escaped_for_terminal(line));
        int mode = output_mode(plan_.program_arguments);
        int widest = host::virtual_screen_widest(
            host::switch_number(plan_.program_arguments, 'l', 0), plan_.config.vram_mb,
            host::screen_height(host::switch_number(plan_.program_arguments, 'd', 0)), mode, max_h_);
        say(host::escaped_for_terminal(host::too_wide_line(since, shown_, mode, widest)));
        console_seen_ = console.size();
    }

    // The program opens `host_path`: what it reads in its place.
    std::string opening(machine::Dos& dos, const std::string& host_path)
    {
        picture_done(dos);
        dos.flush_console();
        auto known = shown_by_host_.find(host_path);
        shown_ =
            known != shown_by_host_.end() ? known->second : host::shown_name_of_host(plan_, dos, host_path);
        if (host_path == held_for_ && !held_.path().empty())
            return held_.path();
        // The header is looked for in the first 64 KB, and in the first MB
        // where it lies further on: reading the first MB of every file
        // costs a large picture's start a third of a millisecond.
        // A frame header that begins in the probe's first 63 KB ends in it
        // (it is at most 8 + 3 x 255 bytes long), and so do the segments
        // before it.
        auto head = read_bytes(host_path, HEADER_PROBE_BYTES);
        if (head && head->size() == HEADER_PROBE_BYTES &&
            host::read_jpeg_header(std::span<const uint8_t>(*head).first(HEADER_PROBE_BYTES - 1024))
                    .frame_marker == 0)
            head = read_bytes(host_path, 1 << 20);
        if (!head)
            return host_path;
        max_h_ = host::read_jpeg_header(*head).max_h_sampling;
        if (!host::looks_like_jpeg(*head)) {
            not_jpeg_[host_path] = host::not_jpeg_line(shown_, *head);
            return host_path;
        }
        if (plan_.as_is)
            return host_path;
        host::JpegHeader header = host::read_jpeg_header(*head);
        bool other_coding =
            header.kind == host::JpegKind::progressive || header.kind == host::JpegKind::arithmetic;
        bool turn = plan_.auto_rotate && header.orientation > 1;
        // A header past the first MB is read whole.
        if (header.frame_marker == 0 && head->size() == (1u << 20))
            turn = other_coding = true;
        if (header.precision != 8 && header.frame_marker != 0)
            return host_path;
        if (!other_coding && !turn)
            return host_path;
        auto whole = read_bytes(host_path, reencode_limit_bytes + 1);
        if (!whole || whole->size() > reencode_limit_bytes)
            return host_path;
        host::ReencodeOptions options;
        options.auto_rotate = plan_.auto_rotate;
        host::Reencoding result = host::reencode_for_program(*whole, options);
        if (!result.changed)
            return host_path;
        if (!held_.make() || !held_.write_all(result.bytes.data(), result.bytes.size())) {
            say(host::escaped_for_terminal("kirimon: " + shown_ + ": the re-encoding could not be kept (" +
                                           lower_first(std::strerror(errno)) +
                                           "); the file is shown as it is"));
            held_.release();
            return host_path;
        }
        held_for_ = host_path;
        say(host::escaped_for_terminal(host::reencoding_note(shown_, result)));
        if (result.damaged) {
            say(host::escaped_for_terminal(host::damaged_line(shown_, result)));
            failed(3);
        }
        return held_.path();
    }

    host::KirimonPlan plan_;
    std::optional<std::string> remaining_keys_;   // the key script a next run goes on with
    int screenshots_ = 0;                         // the captures the runs so far have written
    int result_ = 0;                              // the code of the last file that failed
    int max_h_ = 0;                               // the sampling of the file being shown
    std::string last_host_;                       // the host file the run ended on
    bool open_failed_ = false;                    // ... which did not open
    size_t console_seen_ = 0;                     // console text already looked at for warnings
    std::string shown_;                           // the file being shown, as the user knows it
    HeldFile held_;                               // the re-encoding the program reads
    std::string held_for_;                        // ... and the file it stands for
    std::map<std::string, std::string> not_jpeg_; // host path -> its line
    std::unordered_map<std::string, std::string> shown_by_host_;
};

} // namespace

int main(int argc, char** argv)
{
    if (!descriptor_left()) {
        say(too_many_open_files);
        return too_many_open_files_exit;
    }
    StdinCopy stdin_copy;
    host::HostInput input;
    input.stdin_is_terminal = isatty(0) != 0;
    input.copy_stdin = [&] { return stdin_copy.make(); };
    input.stdin_problem = [&] { return stdin_copy.problem(); };
    if (const char* options = getenv("KIRIMON_OPTIONS"))
        input.options_variable = options;
    host::KirimonPlan plan = host::plan_kirimon(std::vector<std::string>(argv + 1, argv + argc), input);
    switch (plan.action) {
    case host::KirimonPlan::Action::Help:
        std::fputs(host::kirimon_help().c_str(), stdout);
        return 0;
    case host::KirimonPlan::Action::Version:
        std::fputs(host::kirimon_version().c_str(), stdout);
        return 0;
    case host::KirimonPlan::Action::Run:
        break;
    }
    if (plan.option_error) {
        say(host::escaped_for_terminal("kirimon: " + *plan.option_error));
        say("kirimon: see pc98 --help for the machine's options");
        return machine::machine_usage_exit;
    }
    for (const std::string& note : plan.notes)
        say(host::escaped_for_terminal(note));
    // The picture comes on standard input and the terminal is the screen:
    // the terminal view reads its keys from /dev/tty, as less does.
    bool stdin_used =
        std::any_of(plan.config.listed_drives.begin(), plan.config.listed_drives.end(), [](const auto& d) {
            return std::any_of(d.files.begin(), d.files.end(),
                               [](const auto& f) { return f.dos_name == host::stdin_dos_name; });
        });
    if (stdin_used && plan.config.display == machine::FrontendKind::Auto && !input.stdin_is_terminal &&
        isatty(1) && !getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) {
        int tty = ::open("/dev/tty", O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (tty >= 0) {
            ::close(tty);
            plan.config.display = machine::FrontendKind::Terminal;
        }
    }
    Session session(std::move(plan));
    return session.run();
}
