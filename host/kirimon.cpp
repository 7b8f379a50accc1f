// The viewer on the default machine, for people who live in a Linux shell:
// host paths, shell globs and any file name reach the program as DOS paths
// (host/kirimon_plan), and what goes wrong is said in English on standard
// error (host/kirimon_explain) beside the program's own console text.
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "driver/main.h"
#include "host/kirimon_explain.h"
#include "host/kirimon_help.h"
#include "host/kirimon_plan.h"
#include "host/launch.h"
#include "machine/dos.h"
#include "machine/machine.h"

namespace {

// Standard input, copied whole into an unlinked file, which the machine
// opens again through /proc (a pipe cannot be read twice or sought).
class StdinCopy {
  public:
    ~StdinCopy()
    {
        if (file_)
            std::fclose(file_);
        if (!named_.empty())
            unlink(named_.c_str());
    }

    std::optional<std::string> make()
    {
        std::string path;
        int fd = -1;
        if ((file_ = std::tmpfile())) {
            fd = fileno(file_);
            path = "/proc/self/fd/" + std::to_string(fd);
            if (access(path.c_str(), R_OK) != 0)
                path.clear();
        }
        if (path.empty()) {
            // No /proc: a named file, removed when the run ends.
            const char* tmp = getenv("TMPDIR");
            named_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/kirimon-stdin-XXXXXX";
            if (file_)
                std::fclose(file_);
            file_ = nullptr;
            fd = mkstemp(named_.data());
            if (fd < 0) {
                named_.clear();
                return std::nullopt;
            }
            file_ = fdopen(fd, "w+");
            path = named_;
        }
        char buffer[65536];
        for (;;) {
            ssize_t n = read(0, buffer, sizeof(buffer));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return std::nullopt;
            if (n == 0)
                break;
            for (ssize_t done = 0; done < n;) {
                ssize_t w = write(fd, buffer + done, static_cast<size_t>(n - done));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w < 0)
                    return std::nullopt;
                done += w;
            }
        }
        return path;
    }

  private:
    std::FILE* file_ = nullptr;
    std::string named_;
};

void say(const std::string& line)
{
    if (line.empty())
        return;
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    StdinCopy stdin_copy;
    host::HostInput input;
    input.stdin_is_terminal = isatty(0) != 0;
    input.copy_stdin = [&] { return stdin_copy.make(); };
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
    for (const std::string& note : plan.notes)
        say(note);
    host::RunHooks hooks;
    hooks.before = [&](machine::Machine& pc) {
        machine::Dos& dos = pc.dos();
        dos.watch_unopened_matches([&](const machine::Dos::UnopenedMatch& match) {
            // A first match that does not open ends the run; the last line says so.
            if (!match.first)
                say(host::explain_unopened(plan, dos, match));
        });
    };
    hooks.after = [&](machine::Machine& pc, int code) { say(host::explain_run(plan, pc.dos(), code)); };
    return host::launch(plan.config, kirimon_main, plan.program_arguments, hooks);
}
