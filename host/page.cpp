// The viewer's entry for the web page. web/kirimon.js puts the files given
// to the page in the module's file system, goes to their folder and calls
// kirimon_page_run with what a user would give the kirimon launcher: the
// options and the files' names. The launcher's own rules (host/kirimon_plan)
// make the program's command line from them, so that a name or an argument
// means in the page what it means to kirimon, and its English lines
// (host/kirimon_explain) go to standard error, which the page shows. The
// run goes on through the page's event loop and ends by calling the page's
// ended().
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <emscripten.h>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "driver/main.h"
#include "frontends/browser/browser_frontend.h"
#include "host/file_kind.h"
#include "host/kirimon_explain.h"
#include "host/kirimon_help.h"
#include "host/kirimon_plan.h"
#include "host/reencode.h"
#include "host/reencode_wire.h"
#include "machine/dos.h"
#include "machine/machine.h"

namespace {

// clang-format off
// Under Asyncify the value an entry returns after a resumed wait reaches no
// one, so the end of a run is told to the page by a call of its own:
// `resume` is the index of the file the page may go on with when the run
// ended at a file that could not be shown, or -1.
EM_JS(void, kirimon_ended, (int code, int resume), {
    Module["kirimonPage"].ended(code, resume);
});
// The lossless re-encoding is made by a module of its own
// (web/reencoder.cpp), which the page fetches only for a run that may need
// it: the page's script hands it the file and gives back its result
// (host/reencode_wire.h) in this module's memory, from malloc, its length in
// its first four bytes; 0 where the page has no re-encoder.
EM_JS(uint8_t*, kirimon_page_reencode, (const uint8_t* data, size_t size, int auto_rotate), {
    const page = Module["kirimonPage"];
    return page.reencode ? page.reencode(Module, data, size, auto_rotate) : 0;
});
// clang-format on

void say(const std::string& line)
{
    if (line.empty())
        return;
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

std::string base_name(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The program's exit code for data it cannot take (a file cut short), which
// a file that is not a JPEG, or a damaged one, counts as; and the code of a
// file that was skipped or did not open.
constexpr int data_exit = 3;
constexpr int unopened_exit = 2;

// The files are read and written with C's stdio: the C++ streams would
// bring their locale machinery, some 300 KB, into the page's module.

// Up to `limit` bytes of the file at `path` (none where it cannot be read).
std::vector<uint8_t> read_file(const std::string& path, size_t limit)
{
    std::vector<uint8_t> bytes;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return bytes;
    uint8_t buffer[65536];
    while (bytes.size() < limit) {
        size_t got = std::fread(buffer, 1, std::min(sizeof(buffer), limit - bytes.size()), in);
        if (got == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    std::fclose(in);
    return bytes;
}

// The page's re-encoding of a file (see kirimon_page_reencode), or nullopt
// where the page has none (its module could not be fetched).
std::optional<host::Reencoding> reencode(const std::vector<uint8_t>& file,
                                         const host::ReencodeOptions& options)
{
    uint8_t* wire = kirimon_page_reencode(file.data(), file.size(), options.auto_rotate ? 1 : 0);
    if (!wire)
        return std::nullopt;
    uint32_t length;
    std::memcpy(&length, wire, 4);
    std::optional<host::Reencoding> got =
        host::reencoding_from_wire(std::span<const uint8_t>(wire + 4, length));
    std::free(wire);
    return got;
}

// Writes `bytes` to the file at `path`; false where it could not.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written;
}

// The files (names in the current folder) that are no JPEG files at all
// are said so, taken out of `names` and removed, before the run: the page's
// script sees them gone and lists them. Returns the code they count as, or 0.
int take_out_other_files(std::vector<std::string>& names)
{
    int code = 0;
    std::vector<std::string> kept;
    for (const std::string& name : names) {
        // Only a regular file is looked at; a name that names none is left
        // for the launcher's rules to explain.
        struct stat st;
        std::optional<std::vector<uint8_t>> head;
        if (::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            if (std::FILE* in = std::fopen(name.c_str(), "rb")) {
                std::fclose(in);
                head = read_file(name, host::signature_bytes);
            }
        }
        if (head && !host::looks_like_jpeg(*head)) {
            say(host::not_jpeg_line(name, *head));
            std::remove(name.c_str());
            code = data_exit;
        } else {
            kept.push_back(name);
        }
    }
    names = std::move(kept);
    return code;
}

// One run of the program over the page's files, as the kirimon launcher
// makes one: the program opens the lossless re-encoding of a progressive or
// arithmetic-coded file in its place, the English lines come as kirimon's
// do, and a run that ends at a file of its own tells where to go on.
class PageRun {
  public:
    PageRun(host::KirimonPlan plan, std::vector<std::string> names, int code_before)
        : plan_(std::move(plan)), names_(std::move(names)),
          result_(plan_.skipped ? unopened_exit : code_before)
    {
    }

    // Returns the code of the last file that failed (0 when every one was
    // shown), or the code that ended the whole run.
    int run()
    {
        for (const std::string& note : plan_.notes)
            say(note);
        machine::Machine pc(plan_.config);
        machine_ = &pc;
        pc.set_frontend(std::make_unique<frontends::BrowserFrontend>(true));
        machine::Dos& dos = pc.dos();
        dos.watch_unopened_matches([&](const machine::Dos::UnopenedMatch& match) {
            // A first match that does not open ends the run; the last line says so.
            if (!match.first) {
                say(host::explain_unopened(plan_, dos, match));
                result_ = unopened_exit;
            }
        });
        dos.filter_opens([&](const std::string& host_path) { return opening(dos, host_path); });
        int code = pc.run(kirimon_main, plan_.program_arguments);
        pc.frontend().shutdown();
        picture_done(dos);
        ended_on(dos, code);
        say(host::explain_run(plan_, dos, code));
        machine_ = nullptr;
        if (code != 0)
            result_ = code;
        return result_;
    }

    // The index of the file to go on with after the one the run ended on,
    // or -1 when the run as a whole ended.
    int resume() const { return resume_; }

    // Which file the program has open: its number from 1, or 0 before the first.
    int open_now() const
    {
        if (!machine_)
            return 0;
        auto at = index_of(machine_->dos().last_opened());
        return at ? static_cast<int>(*at + 1) : 0;
    }

  private:
    // The page's files are named relative to the folder the run starts in.
    std::optional<size_t> index_of(std::string host_path) const
    {
        for (const char* prefix : {"/files/", "./"})
            if (host_path.rfind(prefix, 0) == 0)
                host_path.erase(0, std::char_traits<char>::length(prefix));
        for (size_t i = 0; i < names_.size(); ++i)
            if (names_[i] == host_path)
                return i;
        const std::string name = base_name(host_path);
        for (size_t i = 0; i < names_.size(); ++i)
            if (base_name(names_[i]) == name)
                return i;
        return std::nullopt;
    }

    // As the launcher reads the end: a file that did not open (2), whose data
    // (3) or content (4) the program refused, or whose picture EMS could not
    // map (5) ends only itself; a bad option, Ctrl-C, no board or the
    // machine end the run.
    void ended_on(const machine::Dos& dos, int code)
    {
        resume_ = -1;
        if (code != 2 && code != 3 && code != 4 && code != 5)
            return;
        bool open_failed = !dos.last_open_path().empty() && dos.last_open_failed();
        if (code == 2 && !open_failed)
            return;
        std::string host_path =
            open_failed ? dos.host_path(dos.last_open_path()).value_or("") : dos.last_opened();
        if (auto at = index_of(host_path))
            resume_ = static_cast<int>(*at + 1);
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
            say(line);
        const std::vector<machine::ProgramArgument>& arguments = plan_.program_arguments;
        int mode = host::switch_number(arguments, 'm', 3);
        int widest = host::virtual_screen_widest(host::switch_number(arguments, 'l', 0), plan_.config.vram_mb,
                                                 host::screen_height(host::switch_number(arguments, 'd', 0)),
                                                 mode, max_h_);
        say(host::too_wide_line(since, shown_, mode, widest));
        console_seen_ = console.size();
    }

    // The program opens `host_path`: what it reads in its place.
    std::string opening(machine::Dos& dos, const std::string& host_path)
    {
        picture_done(dos);
        dos.flush_console();
        shown_ = host::shown_name_of_host(plan_, dos, host_path);
        auto known = made_.find(host_path);
        if (known != made_.end())
            return known->second;
        std::string opened = host_path;
        if (needs_reencoding(host_path) && !plan_.as_is) {
            std::vector<uint8_t> file = read_file(host_path, SIZE_MAX);
            host::ReencodeOptions options;
            options.auto_rotate = plan_.auto_rotate;
            std::optional<host::Reencoding> made = reencode(file, options);
            if (!made)
                say("kirimon: " + shown_ +
                    ": the page's re-encoder could not be had; the file is shown as it is");
            host::Reencoding result = made.value_or(host::Reencoding{});
            if (result.changed) {
                // Where the program reads it; the module's file system is
                // the instance's own and goes with it.
                std::string path = "/reencoded/" + std::to_string(made_.size()) + ".jpg";
                ::mkdir("/reencoded", 0700);
                if (write_file(path, result.bytes)) {
                    opened = path;
                    say(host::reencoding_note(shown_, result));
                    if (result.damaged) {
                        say(host::damaged_line(shown_, result));
                        result_ = data_exit;
                    }
                } else {
                    say("kirimon: " + shown_ +
                        ": the re-encoding could not be kept; the file is shown as it is");
                }
            }
        }
        made_.emplace(host_path, opened);
        return opened;
    }

    // Whether the file is one the launcher re-encodes, from its markers (in
    // its first megabyte; a header further on is looked for in the whole),
    // and its sampling, for the line about a picture too wide.
    bool needs_reencoding(const std::string& host_path)
    {
        constexpr size_t head_bytes = 1 << 20;
        std::vector<uint8_t> head = read_file(host_path, head_bytes);
        host::JpegHeader header = host::read_jpeg_header(head);
        max_h_ = header.max_h_sampling;
        if (header.frame_marker == 0)
            return head.size() == head_bytes;
        return header.precision == 8 &&
               (header.kind == host::JpegKind::progressive || header.kind == host::JpegKind::arithmetic ||
                (plan_.auto_rotate && header.orientation > 1));
    }

    host::KirimonPlan plan_;
    std::vector<std::string> names_; // the files, in the order shown
    int result_;                     // the code of the last file that failed
    int resume_ = -1;
    machine::Machine* machine_ = nullptr;
    size_t console_seen_ = 0;                 // console text already looked at for warnings
    int max_h_ = 0;                           // the sampling of the file being shown
    std::string shown_;                       // the file being shown, as the user knows it
    std::map<std::string, std::string> made_; // host path -> what the program opens
};

// The run in progress, for kirimon_page_current.
PageRun* current = nullptr;

} // namespace

// `bytes` holds `count` UTF-8 strings one after another, the i-th of
// `lengths[i]` bytes (a string may hold a zero byte, which the machine
// refuses as the native build does): the options, then the last `files`
// of them the names of the files in the current folder, in the order in
// which they are to be shown. `from` > 0: the run goes on after a file
// that failed with the files from that index on, as the launcher goes on
// (host::plan_rest: the names of several files, as before).
extern "C" EMSCRIPTEN_KEEPALIVE void kirimon_page_run(const char* bytes, const int* lengths, int count,
                                                      int files, int from)
{
    std::vector<std::string> options, names;
    for (int i = 0; i < count; ++i) {
        std::string argument(bytes, static_cast<size_t>(std::max(lengths[i], 0)));
        bytes += argument.size();
        (i < count - files ? options : names).push_back(std::move(argument));
    }
    int code = 0;
    int resume = -1;
    auto arguments_of = [&](const std::vector<std::string>& file_names) {
        // The page's files are files whatever their names look like.
        std::vector<std::string> arguments = options;
        arguments.push_back("--");
        arguments.insert(arguments.end(), file_names.begin(), file_names.end());
        return arguments;
    };
    std::vector<std::string> arguments = arguments_of(names);
    // No command line of the native launcher can hold a zero byte; the
    // machine refuses one (exit 64) as it refuses an argument that code
    // page 932 cannot write, before the launcher's rules read it as a name.
    if (std::any_of(arguments.begin(), arguments.end(),
                    [](const std::string& a) { return a.find('\0') != std::string::npos; })) {
        options.insert(options.end(), names.begin(), names.end());
        machine::Machine pc{machine::MachineConfig{}};
        pc.set_frontend(std::make_unique<frontends::BrowserFrontend>(true));
        code = pc.run(kirimon_main, options);
        pc.frontend().shutdown();
        kirimon_ended(code, -1);
        return;
    }

    host::CommandLine line = host::read_command_line(arguments, {}, [](const std::string&) { return false; });
    if (!line.as_is)
        code = take_out_other_files(names);
    host::HostInput input; // no standard input in the page
    host::KirimonPlan plan = host::plan_kirimon(arguments_of(names), input);
    if (from > 0 && static_cast<size_t>(from) < plan.run_files.size()) {
        std::vector<std::pair<std::string, std::string>> rest(plan.run_files.begin() + from,
                                                              plan.run_files.end());
        plan = host::plan_rest(plan, rest);
    }
    if (plan.action == host::KirimonPlan::Action::Help) {
        std::fputs(host::kirimon_help().c_str(), stdout);
    } else if (plan.action == host::KirimonPlan::Action::Version) {
        std::fputs(host::kirimon_version().c_str(), stdout);
    } else if (plan.option_error) {
        say("kirimon: " + *plan.option_error);
        say("kirimon: see pc98 --help for the machine's options");
        code = machine::machine_usage_exit;
    } else if (!names.empty() || line.files.empty()) {
        PageRun run(std::move(plan), names, code);
        current = &run;
        code = run.run();
        resume = run.resume();
        current = nullptr;
    }
    std::fflush(stdout);
    kirimon_ended(code, resume);
}

// Which file of the run the program has open: its number from 1 in the
// order shown, or 0 before the first (for the page's "picture 2 of 5").
extern "C" EMSCRIPTEN_KEEPALIVE int kirimon_page_current()
{
    return current ? current->open_now() : 0;
}
