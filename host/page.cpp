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
#include <cstdint>
#include <cstdio>
#include <emscripten.h>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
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
// clang-format on

void say(const std::string& line)
{
    if (line.empty())
        return;
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// The run in progress, for kirimon_page_current.
struct PageRun {
    std::vector<std::string> files; // as the page named them, in the order shown
    machine::Machine* machine = nullptr;
};
PageRun current;

std::string base_name(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Which of the run's files the program has open (or opened last): its
// index, or nullopt before the first.
std::optional<size_t> open_file(const machine::Dos& dos)
{
    const std::string name = base_name(dos.last_opened());
    for (size_t i = 0; i < current.files.size(); ++i)
        if (current.files[i] == name)
            return i;
    return std::nullopt;
}

// Where a run that ended with `code` goes on, as the launcher's does: a file
// that cannot be opened or shown (exit 2 for an open that failed, 3 for the
// data, 4 for the content) ends only itself; anything else (Ctrl-C, no board,
// the machine) ends the run.
int resume_index(const machine::Dos& dos, int code)
{
    bool file_failed = code == 3 || code == 4 || (code == 2 && dos.last_open_failed());
    if (!file_failed)
        return -1;
    auto at = open_file(dos);
    return at ? static_cast<int>(*at + 1) : -1;
}

// The program's exit code for data it cannot take (a file cut short), which
// a file that is not a JPEG, or a damaged one, counts as.
constexpr int host_data_exit = 3;

// The files (names in the current folder) that are no JPEG files at all
// are said so, taken out of `names` and removed, before the run, as the
// launcher tells them apart: the page's script sees them gone. Returns the
// code they count as, or 0.
int take_out_other_files(std::vector<std::string>& names)
{
    int code = 0;
    std::vector<std::string> kept;
    for (const std::string& name : names) {
        // Only a regular file is looked at; a name that names none is left
        // for the launcher's rules to explain.
        struct stat st;
        std::ifstream in;
        if (::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            in.open(name, std::ios::binary);
        std::vector<uint8_t> head(host::signature_bytes);
        if (in)
            in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
        head.resize(static_cast<size_t>(in.gcount()));
        bool opened = in.is_open();
        if (opened && !host::looks_like_jpeg(head)) {
            say(host::not_jpeg_line(name, head));
            std::remove(name.c_str());
            code = host_data_exit;
        } else {
            kept.push_back(name);
        }
    }
    names = std::move(kept);
    return code;
}

// What the program opens in a file's place: the launcher's lossless
// re-encoding of a progressive or arithmetic-coded file, made once a file,
// with its English line.
class Reencodings {
  public:
    explicit Reencodings(bool auto_rotate) { options_.auto_rotate = auto_rotate; }

    std::string open(const std::string& host_path)
    {
        auto known = made_.find(host_path);
        if (known != made_.end())
            return known->second;
        std::string opened = host_path;
        std::ifstream in(host_path, std::ios::binary);
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.good() || in.eof()) {
            host::Reencoding r = host::reencode_for_program(file, options_);
            const std::string shown = base_name(host_path);
            say(host::reencoding_note(shown, r));
            say(host::damaged_line(shown, r));
            damaged_ = damaged_ || r.damaged;
            if (r.changed) {
                std::string path = "/reencoded/" + std::to_string(made_.size()) + ".jpg";
                ::mkdir("/reencoded", 0700);
                std::ofstream out(path, std::ios::binary | std::ios::trunc);
                out.write(reinterpret_cast<const char*>(r.bytes.data()),
                          static_cast<std::streamsize>(r.bytes.size()));
                if (out.good())
                    opened = path;
            }
        }
        made_.emplace(host_path, opened);
        return opened;
    }
    bool damaged() const { return damaged_; }

  private:
    host::ReencodeOptions options_;
    std::map<std::string, std::string> made_; // host path -> what the program opens
    bool damaged_ = false;
};

} // namespace

// `bytes` holds `count` UTF-8 strings one after another, the i-th of
// `lengths[i]` bytes (a string may hold a zero byte, which the machine
// refuses as the native build does): the options, then the last `files`
// of them the names of the files in the current folder, in the order in
// which they are to be shown.
extern "C" EMSCRIPTEN_KEEPALIVE void kirimon_page_run(const char* bytes, const int* lengths, int count,
                                                      int files)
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
        current = PageRun{};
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
    current = PageRun{names, nullptr};
    host::HostInput input; // no standard input in the page
    host::KirimonPlan plan = host::plan_kirimon(arguments_of(names), input);
    if (plan.action == host::KirimonPlan::Action::Help) {
        std::fputs(host::kirimon_help().c_str(), stdout);
    } else if (plan.action == host::KirimonPlan::Action::Version) {
        std::fputs(host::kirimon_version().c_str(), stdout);
    } else if (plan.option_error) {
        say("kirimon: " + *plan.option_error);
        code = machine::machine_usage_exit;
    } else if (!names.empty() || line.files.empty()) {
        for (const std::string& note : plan.notes)
            say(note);
        machine::Machine pc(plan.config);
        current.machine = &pc;
        pc.set_frontend(std::make_unique<frontends::BrowserFrontend>(true));
        machine::Dos& dos = pc.dos();
        dos.watch_unopened_matches([&](const machine::Dos::UnopenedMatch& match) {
            // A first match that does not open ends the run; the last line says so.
            if (!match.first)
                say(host::explain_unopened(plan, dos, match));
        });
        Reencodings reencodings(plan.auto_rotate);
        if (!plan.as_is)
            dos.filter_opens([&](const std::string& host_path) { return reencodings.open(host_path); });
        int run_code = pc.run(kirimon_main, plan.program_arguments);
        pc.frontend().shutdown();
        say(host::explain_run(plan, dos, run_code));
        resume = resume_index(dos, run_code);
        // A damaged file is shown as far as it can be read, and fails.
        if (run_code != 0 || reencodings.damaged())
            code = run_code != 0 ? run_code : host_data_exit;
        current.machine = nullptr;
    }
    std::fflush(stdout);
    kirimon_ended(code, resume);
}

// Which file of the run the program has open: its number from 1 in the
// order shown, or 0 before the first (for the page's "picture 2 of 5").
extern "C" EMSCRIPTEN_KEEPALIVE int kirimon_page_current()
{
    if (!current.machine)
        return 0;
    auto at = open_file(current.machine->dos());
    return at ? static_cast<int>(*at + 1) : 0;
}
