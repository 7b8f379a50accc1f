// Breaks: a pending Ctrl-C or an end by the host is noticed at every DOS
// call and runs the program's handler, and the host's end keeps its own exit
// code. End to end, build/pc98 gets signals while it decodes, scans a large
// file, and waits for a key in a terminal; a second signal ends it at once;
// a console on a pipe without a reader ends the run with 141.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <random>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "machine/dos.h"
#include "machine/machine.h"
#include "platform/dos.h"
#include "tests/support/support.h"

using namespace std::chrono_literals;

namespace {

int handler_calls = 0;
void handler_ending_with_its_signal(int signal_number)
{
    ++handler_calls;
    dos::exit_process(100 + signal_number);
}

// The exit code the call ends the program with, or nullopt when it returns.
std::optional<int> ending_of(const std::function<void()>& call)
{
    try {
        call();
    } catch (const machine::ProcessExit& e) {
        return e.code;
    }
    return std::nullopt;
}

} // namespace

TEST(DosBreak, EveryCallNoticesItAndTheHostsEndKeepsItsCode)
{
    support::TempDir dir;
    support::write_file(dir.file("a.jpg"), "a");
    support::write_file(dir.file("b.jpg"), "b");
    machine::MachineConfig config;
    config.display = machine::FrontendKind::None;
    config.drives = {{'A', dir.path()}};

    // Each call is made on a machine where a file is open, a search is
    // under way and a far block is held, so that every one has its work.
    int16_t handle = -1;
    dos::FindRecord record{};
    void* block = nullptr;
    uint8_t byte = 0;
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"open", [] { dos::open_file("A:\\a.jpg"); }},
        {"read", [&] { dos::read_file(handle, &byte, 1); }},
        {"close", [&] { dos::close_file(handle); }},
        {"find first",
         [] {
             dos::FindRecord fresh{};
             dos::find_first("A:\\*.jpg", &fresh);
         }},
        {"find next", [&] { dos::find_next(&record); }},
        {"vector", [] { dos::get_vector(0x67); }},
        {"far alloc", [] { dos::far_alloc(16); }},
        {"far free", [&] { dos::far_free(block); }},
        {"console status", [] { dos::console_status(); }},
        {"console input", [] { dos::console_input(); }},
        {"console output", [] { dos::write_console("x", 1); }},
    };
    struct Kind {
        const char* name;
        std::function<void()> request;
        int with_handler; // the exit code with the program's handler installed
        int without;
    };
    const Kind kinds[] = {
        {"Ctrl-C", [] { machine::request_ctrl_c(); }, 102, 2},
        {"SIGTERM", [] { machine::request_termination(SIGTERM); }, 143, 143},
        {"SIGHUP", [] { machine::request_termination(SIGHUP); }, 129, 129},
    };
    for (const auto& [call_name, call] : calls) {
        for (const Kind& kind : kinds) {
            for (bool handler : {true, false}) {
                SCOPED_TRACE(std::string(call_name) + ", " + kind.name + (handler ? ", handler" : ""));
                machine::Machine pc(config);
                handle = dos::open_file("A:\\a.jpg");
                ASSERT_GE(handle, 0);
                ASSERT_EQ(dos::find_first("A:\\*.jpg", &record), 0);
                block = dos::far_alloc(16);
                ASSERT_NE(block, nullptr);
                if (handler)
                    dos::set_break_handler(handler_ending_with_its_signal);
                handler_calls = 0;
                kind.request();
                EXPECT_EQ(ending_of(call), handler ? kind.with_handler : kind.without);
                EXPECT_EQ(handler_calls, handler ? 1 : 0);
                // Taken once: the next call goes on.
                EXPECT_EQ(ending_of(call), std::nullopt);
            }
        }
    }
}

TEST(DosBreak, AnEndByTheHostComesBeforeACtrlC)
{
    machine::MachineConfig config;
    config.display = machine::FrontendKind::None;
    machine::Machine pc(config);
    machine::request_ctrl_c();
    machine::request_termination(SIGHUP);
    machine::request_termination(SIGTERM); // the first end asked for stands
    EXPECT_EQ(ending_of([] { dos::console_status(); }), 129);
    EXPECT_EQ(ending_of([] { dos::console_status(); }), std::nullopt);
}

// --- build/pc98 under signals

namespace {

// build/pc98 with `arguments`, run in `cwd`, its standard streams on `in`,
// `out` and `err`; with `terminal`, `in` is also made its controlling
// terminal. Killed at the end if it still runs.
class Pc98 {
  public:
    Pc98(const std::vector<std::string>& arguments, const std::string& cwd, int in, int out, int err,
         bool terminal = false, const std::string& program = "")
    {
        // Made before the fork: the child allocates nothing.
        std::string path = program.empty() ? std::string(KIRIMON_BINARY_DIR) + "/pc98" : program;
        std::vector<char*> argv{path.data()};
        std::vector<std::string> args = arguments;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp = support::headless_environment();
        pid_ = fork();
        if (pid_ == 0) {
            if (terminal && (setsid() < 0 || ioctl(in, TIOCSCTTY, 0) != 0))
                _exit(126);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            if (chdir(cwd.c_str()) != 0)
                _exit(127);
            execve(path.c_str(), argv.data(), envp.data());
            _exit(127);
        }
    }
    ~Pc98()
    {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Pc98(const Pc98&) = delete;
    Pc98& operator=(const Pc98&) = delete;

    pid_t pid() const { return pid_; }
    // Stops it and waits until it is stopped.
    bool stop()
    {
        int status = 0;
        return kill(pid_, SIGSTOP) == 0 && waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
    }
    // Waits until the machine handles SIGTERM (its handlers are in place),
    // so that a signal sent next reaches the machine rather than ending
    // the process by its default action.
    bool handles_signals(std::chrono::milliseconds limit = 10s)
    {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
            std::string line;
            while (std::getline(status, line)) {
                if (line.rfind("SigCgt:", 0) == 0) {
                    unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
                    if (caught & (1ull << (SIGTERM - 1)))
                        return true;
                }
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // The wait status once it has ended, or nullopt after `limit`; `pump`
    // runs meanwhile (reads what the child writes to a terminal).
    std::optional<int> wait(std::chrono::milliseconds limit, const std::function<void()>& pump = {})
    {
        auto end = std::chrono::steady_clock::now() + limit;
        while (!status_ && std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = status;
            else if (pump)
                pump();
            else
                std::this_thread::sleep_for(5ms);
        }
        return status_;
    }

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

int exit_code(std::optional<int> status)
{
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// What the handler gave back, as the report shows it: the 98-side screen,
// the key definitions, the EMS pages; `port_6a` as the program left it.
void expect_given_back(const std::string& report_path, int code, const std::string& port_6a)
{
    std::string json = support::read_file(report_path);
    EXPECT_NE(json.find("\"exit_code\": " + std::to_string(code) + ","), std::string::npos) << json;
    EXPECT_NE(json.find("\"monitor\": \"98\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"port_6a\": " + port_6a + ","), std::string::npos) << json;
    EXPECT_NE(json.find("\"key_definitions_restored\": true"), std::string::npos) << json;
    EXPECT_NE(json.find("\"ems_handles_open\": 0,"), std::string::npos) << json;
}

// A pseudo-terminal of 80 x 24 whose output is collected.
struct Terminal {
    Terminal()
    {
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 24;
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0)
            throw std::runtime_error("openpty");
        // The viewer holds only its own side: the far side closing is a
        // hang-up it sees.
        fcntl(master, F_SETFD, FD_CLOEXEC);
        tcgetattr(slave, &found);
    }
    ~Terminal()
    {
        close(master);
        close(slave);
    }
    void pump()
    {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
            char buffer[65536];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0)
                output.append(buffer, static_cast<size_t>(n));
        }
    }
    // Reads until `what` has been written, up to `limit`.
    bool wait_for(const std::string& what, std::chrono::milliseconds limit = 20s)
    {
        auto end = std::chrono::steady_clock::now() + limit;
        while (output.find(what) == std::string::npos && std::chrono::steady_clock::now() < end)
            pump();
        return output.find(what) != std::string::npos;
    }
    // As it was found: modes, and the normal screen shown again.
    void expect_given_back()
    {
        termios now{};
        tcgetattr(slave, &now);
        EXPECT_EQ(now.c_lflag, found.c_lflag);
        EXPECT_EQ(now.c_iflag, found.c_iflag);
        EXPECT_GT(output.rfind(leave), output.rfind(enter)) << "the alternate screen is left";
    }
    static constexpr const char* enter = "\x1b[?1049h";
    static constexpr const char* leave = "\x1b[?1049l";
    int master = -1;
    int slave = -1;
    termios found{};
    std::string output;
};

} // namespace

TEST(HostSignals, EndTheRunThroughTheProgramsHandler)
{
    support::TempDir dir;
    // A wildcard run over many copies of one picture: long enough, in any
    // build and on as many cores as the host gives (eight decode one in a
    // few milliseconds), that each moment falls inside it.
    support::make_jpeg(dir, "p00", support::test_picture(2048, 2048), {"-quality", "95"});
    for (int i = 1; i < 480; ++i)
        ASSERT_EQ(link(dir.file("p00.jpg").c_str(), dir.file("p" + std::to_string(100 + i) + ".jpg").c_str()),
                  0);
    // A file without a single marker, far larger than could be read to its
    // end in the time allowed (a sparse file takes no room).
    {
        int fd = open(dir.file("empty.jpg").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t{64} << 30), 0);
        close(fd);
    }
    struct Case {
        const char* what;
        const char* file;
        int signal_number;
        std::chrono::milliseconds moment; // after the machine handles signals
        int code;
        const char* port_6a;
    };
    const Case cases[] = {
        {"SIGTERM while decoding", "p*.jpg", SIGTERM, 150ms, 143, "1"},
        {"SIGHUP while decoding", "p*.jpg", SIGHUP, 300ms, 129, "1"},
        {"SIGINT while decoding", "p*.jpg", SIGINT, 450ms, 2, "1"},
        {"SIGTERM while reading a file without markers", "empty.jpg", SIGTERM, 200ms, 143, "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string report = dir.file("r.json");
        unlink(report.c_str());
        int out = open(dir.file("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null_in = open("/dev/null", O_RDONLY);
        Pc98 pc98({"--display=none", "--report=" + report, "--", "-w0", c.file}, dir.path(), null_in, out,
                  out);
        close(out);
        close(null_in);
        ASSERT_TRUE(pc98.handles_signals());
        std::this_thread::sleep_for(c.moment);
        ASSERT_EQ(kill(pc98.pid(), c.signal_number), 0);
        EXPECT_EQ(exit_code(pc98.wait(20s)), c.code) << support::read_file(dir.file("out.txt"));
        expect_given_back(report, c.code, c.port_6a);
    }
}

TEST(HostSignals, WhileWaitingForAKeyAndASecondOne)
{
    support::TempDir dir;
    support::make_jpeg(dir, "p", support::test_picture(320, 200));
    std::string report = dir.file("r.json");
    for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal_number));
        unlink(report.c_str());
        Terminal terminal;
        Pc98 pc98({"--display=terminal", "--report=" + report, "--", "p.jpg"}, dir.path(), terminal.slave,
                  terminal.slave, terminal.slave, true);
        ASSERT_TRUE(terminal.wait_for(Terminal::enter)) << terminal.output;
        // The picture is drawn in a moment; then the viewer waits.
        auto until = std::chrono::steady_clock::now() + 500ms;
        while (std::chrono::steady_clock::now() < until)
            terminal.pump();
        ASSERT_EQ(kill(pc98.pid(), signal_number), 0);
        int code = signal_number == SIGINT ? 2 : 128 + signal_number;
        EXPECT_EQ(exit_code(pc98.wait(20s, [&] { terminal.pump(); })), code);
        terminal.pump();
        expect_given_back(report, code, "1");
        terminal.expect_given_back();
    }

    // Two signals before the machine could act on the first: the second
    // ends the process at once, by that signal, and still the report is
    // written (with what the machine holds) and the terminal given back.
    unlink(report.c_str());
    Terminal terminal;
    Pc98 pc98({"--display=terminal", "--report=" + report, "--", "p.jpg"}, dir.path(), terminal.slave,
              terminal.slave, terminal.slave, true);
    ASSERT_TRUE(terminal.wait_for(Terminal::enter)) << terminal.output;
    ASSERT_TRUE(pc98.stop());
    kill(pc98.pid(), SIGHUP);
    kill(pc98.pid(), SIGTERM);
    kill(pc98.pid(), SIGCONT);
    std::optional<int> status = pc98.wait(20s, [&] { terminal.pump(); });
    ASSERT_TRUE(status && WIFSIGNALED(*status)) << (status ? *status : -1);
    EXPECT_TRUE(WTERMSIG(*status) == SIGTERM || WTERMSIG(*status) == SIGHUP);
    terminal.pump();
    std::string json = support::read_file(report);
    EXPECT_NE(json.find("\"exit_code\": " + std::to_string(128 + WTERMSIG(*status)) + ","), std::string::npos)
        << json;
    terminal.expect_given_back();
}

TEST(HostSignals, ConsoleOnAPipeWithoutReaderEndsTheRunWith141)
{
    support::TempDir dir;
    support::make_jpeg(dir, "p", support::test_picture(320, 200));
    std::string report = dir.file("r.json");
    // The reader is gone before the first byte is written; the console's
    // text is held until the viewer waits for a key, after display setup.
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    close(pipe_ends[0]);
    int null_io = open("/dev/null", O_RDWR);
    Pc98 pc98({"--display=none", "--report=" + report, "--", "-i5", "p.jpg"}, dir.path(), null_io,
              pipe_ends[1], null_io);
    close(pipe_ends[1]);
    close(null_io);
    EXPECT_EQ(exit_code(pc98.wait(20s)), 141);
    expect_given_back(report, 141, "1");
}

// --- Every signal that ends a process by default, at seeded moments

namespace {

// The seed of the moments (KIRIMON_SIGNAL_SEED) and how many rounds of
// seeds run (KIRIMON_SIGNAL_ROUNDS): one round here, more by hand.
unsigned environment_number(const char* name, unsigned fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? static_cast<unsigned>(std::strtoul(value, nullptr, 10)) : fallback;
}

const int ending_signals[] = {SIGQUIT, SIGXCPU, SIGALRM,   SIGUSR1, SIGUSR2,
                              SIGPWR,  SIGPROF, SIGVTALRM, SIGXFSZ};

// The report shows the machine given back, whether or not the program had
// set a mode by then (port 0x6A then untouched).
void expect_given_back_at_any_moment(const std::string& report_path, int code)
{
    std::string json = support::read_file(report_path);
    const bool port_given_back = json.find("\"port_6a\": 1,") != std::string::npos ||
                                 json.find("\"port_6a\": null,") != std::string::npos;
    EXPECT_TRUE(port_given_back) << json;
    EXPECT_NE(json.find("\"exit_code\": " + std::to_string(code) + ","), std::string::npos) << json;
    EXPECT_NE(json.find("\"monitor\": \"98\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"key_definitions_restored\": true"), std::string::npos) << json;
    EXPECT_NE(json.find("\"ems_handles_open\": 0,"), std::string::npos) << json;
}

} // namespace

TEST(HostSignals, EveryEndingSignalWhileDrawingAndWhileWaiting)
{
    support::TempDir dir;
    // The widest picture the line buffer takes, with thousands of lines in
    // EMS: drawing it lasts well past every moment below.
    support::make_jpeg(dir, "big", support::test_picture(10912, 8000), {"-quality", "75"});
    support::make_jpeg(dir, "small", support::test_picture(320, 200));
    const unsigned seed = environment_number("KIRIMON_SIGNAL_SEED", 26);
    const unsigned rounds = environment_number("KIRIMON_SIGNAL_ROUNDS", 1);
    struct Case {
        const char* what;
        const char* file;
        int longest_ms; // the moment is drawn from 0 to this after the view opens
    };
    const Case cases[] = {
        {"while drawing", "big.jpg", 1200},
        {"while waiting for a key", "small.jpg", 400},
    };
    std::string report = dir.file("r.json");
    for (unsigned round = 0; round < rounds; ++round) {
        std::mt19937 moments(seed + round);
        for (const Case& c : cases) {
            for (int signal_number : ending_signals) {
                const int moment_ms = std::uniform_int_distribution<int>(0, c.longest_ms)(moments);
                SCOPED_TRACE(std::string(c.what) + ", " + strsignal(signal_number) + " after " +
                             std::to_string(moment_ms) + " ms (seed " + std::to_string(seed + round) + ")");
                unlink(report.c_str());
                Terminal terminal;
                Pc98 pc98(
                    {"--display=terminal", "--terminal-graphics=blocks", "--report=" + report, "--", c.file},
                    dir.path(), terminal.slave, terminal.slave, terminal.slave, true);
                ASSERT_TRUE(terminal.wait_for(Terminal::enter)) << terminal.output;
                auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(moment_ms);
                while (std::chrono::steady_clock::now() < until)
                    terminal.pump();
                ASSERT_EQ(kill(pc98.pid(), signal_number), 0);
                std::optional<int> status = pc98.wait(20s, [&] { terminal.pump(); });
                ASSERT_TRUE(status.has_value());
                EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
                EXPECT_EQ(exit_code(status), 128 + signal_number);
                terminal.pump();
                expect_given_back_at_any_moment(report, 128 + signal_number);
                terminal.expect_given_back();
            }
        }
    }
}

// --- Stops: Ctrl-Z typed at the view, and SIGTSTP sent

TEST(TerminalStop, GivesTheTerminalBackUntilContinued)
{
    support::TempDir dir;
    support::make_jpeg(dir, "p", support::test_picture(320, 200));
    // A shell with job control, as the user's: the viewer runs as its
    // foreground job (a process group that is not orphaned, so that a stop
    // stops it), and `fg` continues it.
    const std::string script = "set -m; '" + std::string(KIRIMON_BINARY_DIR) +
                               "/pc98' --display=terminal --terminal-graphics=blocks -- p.jpg; "
                               "echo \"stopped $?\"; stty -a | grep -o -- '-\\?icanon' | head -1; "
                               "sleep 0.3; fg; echo \"ended $?\"";
    struct Case {
        const char* what;
        bool typed; // Ctrl-Z at the keyboard, else SIGTSTP from elsewhere
    };
    for (const Case& c : {Case{"Ctrl-Z typed", true}, Case{"SIGTSTP sent", false}}) {
        SCOPED_TRACE(c.what);
        Terminal terminal;
        Pc98 shell({"--norc", "--noprofile", "-c", script}, dir.path(), terminal.slave, terminal.slave,
                   terminal.slave, true, "/bin/bash");
        ASSERT_TRUE(terminal.wait_for(Terminal::enter)) << terminal.output;
        // Drawn in a moment; then it waits for a key.
        auto until = std::chrono::steady_clock::now() + 500ms;
        while (std::chrono::steady_clock::now() < until)
            terminal.pump();
        if (c.typed) {
            ASSERT_EQ(write(terminal.master, "\x1a", 1), 1);
        } else {
            std::ifstream children("/proc/" + std::to_string(shell.pid()) + "/task/" +
                                   std::to_string(shell.pid()) + "/children");
            pid_t viewer = 0;
            ASSERT_TRUE(children >> viewer);
            ASSERT_EQ(kill(viewer, SIGTSTP), 0);
        }
        // The shell saw its job stop (128 + SIGTSTP) and has the terminal
        // with its own modes: the normal screen, the cursor shown, lines
        // edited again.
        ASSERT_TRUE(terminal.wait_for("stopped 148", 5s)) << terminal.output;
        const size_t stopped_at = terminal.output.find("stopped 148");
        const std::string before_stop = terminal.output.substr(0, stopped_at);
        EXPECT_GT(before_stop.rfind(Terminal::leave), before_stop.rfind(Terminal::enter));
        EXPECT_GT(before_stop.rfind("\x1b[?25h"), before_stop.rfind(Terminal::enter));
        ASSERT_TRUE(terminal.wait_for("icanon", 5s)) << terminal.output;
        EXPECT_EQ(terminal.output.find("-icanon", stopped_at), std::string::npos) << terminal.output;
        // Continued: the picture is drawn again and the keys are its own.
        auto redrawn = [&] { return terminal.output.find(Terminal::enter, stopped_at) != std::string::npos; };
        auto end = std::chrono::steady_clock::now() + 5s;
        while (!redrawn() && std::chrono::steady_clock::now() < end)
            terminal.pump();
        ASSERT_TRUE(redrawn()) << terminal.output;
        until = std::chrono::steady_clock::now() + 300ms;
        while (std::chrono::steady_clock::now() < until)
            terminal.pump();
        ASSERT_EQ(write(terminal.master, " ", 1), 1);
        EXPECT_TRUE(terminal.wait_for("ended 0", 5s)) << terminal.output;
        EXPECT_EQ(exit_code(shell.wait(5s, [&] { terminal.pump(); })), 0);
    }
}

// --- A terminal gone without a SIGHUP (not the viewer's controlling terminal)

TEST(TerminalGone, EndsTheRunAsSighupDoes)
{
    support::TempDir dir;
    support::make_jpeg(dir, "p", support::test_picture(320, 200));
    std::string report = dir.file("r.json");
    Terminal terminal;
    Pc98 pc98({"--display=terminal", "--terminal-graphics=blocks", "--report=" + report, "--", "p.jpg"},
              dir.path(), terminal.slave, terminal.slave, terminal.slave, false);
    ASSERT_TRUE(terminal.wait_for(Terminal::enter)) << terminal.output;
    auto until = std::chrono::steady_clock::now() + 500ms;
    while (std::chrono::steady_clock::now() < until)
        terminal.pump();
    // The far side of the terminal closes: its reads see a hang-up.
    close(terminal.master);
    close(terminal.slave);
    terminal.master = terminal.slave = -1;
    EXPECT_EQ(exit_code(pc98.wait(10s)), 129);
    expect_given_back(report, 129, "1");
}
