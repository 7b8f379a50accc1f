#include "machine/machine.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <unistd.h>

#include "machine/board.h"
#include "machine/cp932.h"
#include "machine/dos.h"
#include "machine/ems_driver.h"
#include "machine/keyboard.h"
#include "machine/monitor.h"
#include "machine/output_file.h"
#include "machine/report.h"
#include "machine/shown_name.h"
#include "machine/view.h"
#include "machine/worker.h"

namespace machine {

namespace {

volatile std::sig_atomic_t ctrl_c_pending = 0;
// 0, or the exit code of an end by the host (128 + the signal number, or
// broken_pipe_exit) that the DOS side has not taken yet.
volatile std::sig_atomic_t host_end_pending = 0;
// Host signals since the machine was made: the second one does not wait.
volatile std::sig_atomic_t signals_received = 0;
// The machine whose run may still write a report (read by the handlers).
std::atomic<Machine*> reporting_machine{nullptr};
static_assert(std::atomic<Machine*>::is_always_lock_free);

// What DOS's command line can hold after the program name.
constexpr size_t command_line_limit = 127;
// The program's own path as DOS passes it in argv[0].
constexpr const char* program_path = "A:\\KIRIMON.EXE";
// Exit code of a failure inside the machine itself.
constexpr int machine_failure_exit = 70;
// How long a file call may go without the front end being polled.
constexpr auto idle_poll_interval = std::chrono::milliseconds(20);

// Front-end input that a key script keeps away from the machine.
class DiscardInput : public InputSink {
  public:
    void key_pressed(Key, char, bool) override {}
    void key_held(Key, bool) override {}
    void shift_held(bool) override {}
};

// The view while no front end is attached.
class NoView : public View {
  public:
    bool has_keyboard() const override { return false; }
    void refresh(Machine&, bool) override {}
    void poll(InputSink&) override {}
    void wait(InputSink&, int) override {}
    void shutdown() override {}
};

// The break the DOS side is to act on now, taken (cleared): an end by the
// host comes before a Ctrl-C.
std::optional<DosBreak> take_break()
{
    if (int code = host_end_pending) {
        host_end_pending = 0;
        ctrl_c_pending = 0;
        return DosBreak{code, true};
    }
    if (ctrl_c_pending) {
        ctrl_c_pending = 0;
        return DosBreak{2, false};
    }
    return std::nullopt;
}

// A second signal: the program is not waited for. The report is written
// with what the machine holds now, and the signal's default action ends
// the process once this handler returns (a front end that gives the
// terminal back on a fatal signal sees it go by on its way).
void end_at_once(int signal_number)
{
    Machine* machine = reporting_machine.load();
    if (machine && !machine->config().report.empty())
        write_report_in_signal_handler(*machine, 128 + signal_number, machine->config().report.c_str());
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// SIGXFSZ that the kernel sends the process itself for a write past its
// file-size limit: that write fails with EFBIG and the output reports it.
bool own_file_size_signal(int signal_number, const siginfo_t* info)
{
    return signal_number == SIGXFSZ && info && info->si_code == SI_USER && info->si_pid == ::getpid();
}

void on_host_signal(int signal_number, siginfo_t* info, void*)
{
    int saved_errno = errno;
    if (own_file_size_signal(signal_number, info)) {
        errno = saved_errno;
        return;
    }
    if (signals_received) {
        end_at_once(signal_number);
    } else {
        signals_received = 1;
        if (signal_number == SIGINT)
            request_ctrl_c();
        else
            request_termination(signal_number);
    }
    errno = saved_errno;
}

} // namespace

void request_ctrl_c()
{
    ctrl_c_pending = 1;
}

void request_termination(int signal_number)
{
    request_end(128 + signal_number);
}

void request_end(int exit_code)
{
    if (!host_end_pending)
        host_end_pending = exit_code;
}

void end_run_now(int exit_code)
{
    Machine* machine = reporting_machine.load();
    if (machine && !machine->config().report.empty())
        write_report_in_signal_handler(*machine, exit_code, machine->config().report.c_str());
    ::_exit(exit_code);
}

SignalList ending_signals()
{
    SignalList signals;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2, SIGPWR, SIGVTALRM,
                  SIGPROF, SIGXFSZ, SIGSTKFLT})
        signals.add(s);
    // Room is left for the faults that the terminal adds.
    for (int s = SIGRTMIN; s <= SIGRTMAX && signals.count < 56; ++s)
        signals.add(s);
    return signals;
}

void install_signal_handlers()
{
    struct sigaction action {};
    action.sa_sigaction = on_host_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    for (int signal_number : ending_signals())
        ::sigaction(signal_number, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

namespace {

// Cores the machine has by default at most: the processors this process
// may run on, up to the eight that the program plans with (one first core
// and seven that decode).
constexpr int DEFAULT_CORES = 8;

// The configuration with the cores made a count: the host's for 0, up to
// DEFAULT_CORES.
MachineConfig with_cores(MachineConfig config)
{
    if (config.cores <= 0)
        config.cores = host_cores() < DEFAULT_CORES ? host_cores() : DEFAULT_CORES;
    return config;
}

} // namespace

Machine::Machine(const MachineConfig& config)
    : config_(with_cores(config)), dos_(std::make_unique<Dos>(config_)),
      keyboard_(std::make_unique<Keyboard>(config_, [this] { poll_frontend(); })),
      board_(std::make_unique<Board>(config_)), ems_(std::make_unique<EmsDriver>(config_)),
      monitor_(std::make_unique<Monitor>(*board_, config_)), frontend_(std::make_unique<NoView>()),
      worker_(std::make_unique<Worker>(config_.cores))
{
    ctrl_c_pending = 0;
    host_end_pending = 0;
    signals_received = 0;
    current_ = this;
    // Host memory for the video memory and the EMS pages a picture fills
    // is provided while a core waits for the other, rather than in the
    // middle of drawing.
    worker_->set_idle_work([this] { return provide_ahead(); });
    wire_devices();
}

void Machine::wire_devices()
{
    board_->on_switch_away([this] { monitor_->on_switch_away(); });
    DosLinks links;
    links.take_break = take_break;
    links.end_for_broken_pipe = [] { request_end(broken_pipe_exit); };
    links.poll_frontend = [this] { poll_frontend(); };
    links.poll_frontend_if_idle = [this] { poll_frontend_if_idle(); };
    links.wait_for_key = [this](const std::function<void()>& check_break) {
        return wait_for_key(check_break);
    };
    links.pace_scroll_status = [this](bool after_key_read) { pace_scroll_status(after_key_read); };
    links.ems_segment = [this] { return ems_->driver_segment(); };
    links.keyboard = keyboard_.get();
    dos_->connect(std::move(links));
}

bool Machine::wait_for_key(const std::function<void()>& check_break)
{
    monitor_->on_key_wait();
    if (keyboard_->scripted()) {
        // The script types its next key, or is used up.
        bool typed = keyboard_->type_for_blocking_read();
        if (typed)
            check_break();
        return typed;
    }
    if (!frontend_->has_keyboard())
        return false;
    frontend_->refresh(*this, true);
    while (!keyboard_->key_waiting()) {
        frontend_->wait(*keyboard_, 50);
        frontend_->refresh(*this, false);
        check_break();
    }
    return true;
}

namespace {

// Cores at most of a machine whose decoding cores provide all of video
// memory ahead for a picture stored in EMS pages (Machine::provide_ahead).
constexpr int WHOLE_VIDEO_CORES = 4;

} // namespace

bool Machine::provide_ahead()
{
    // Video memory only by the second core, which waits when the first
    // falls behind (its page faults among the reasons); the first waits
    // for the second most of the time, and would take memory ahead that a
    // small picture never reaches. EMS pages by the side that has waited
    // longer: the host provides them 2 MB at a time, a millisecond or so,
    // which would hold up the side that the other waits for.
    // While cores past the second decode too, the first core draws faster
    // than one core provides: they provide both, several at once, further
    // ahead and the EMS pages from the handle's allocation on, taking the
    // two in turns (with video memory always first, the EMS arenas came
    // too late). The first core provides video memory too while it waits
    // for them, a step at a time: at the start of a scan they are busy
    // long before it draws. A picture that stores lines in EMS pages is
    // taller than video memory and its lines at least a screen wide, so
    // it touches every chunk of it: all of it is provided, on a machine of
    // a few cores.
    if (worker_->helper_job_running()) {
        // All of it only where few cores provide: seven at once, each
        // far ahead from the scan's start, contend for the host's memory
        // (mode 3 on eight cores a fifth slower).
        const VideoMemory::Reach reach = ems_->storing() && worker_->cores() <= WHOLE_VIDEO_CORES
                                             ? VideoMemory::Reach::whole
                                             : VideoMemory::Reach::far;
        if (!Worker::on_second_core())
            return board_->provide_ahead(reach);
        static thread_local bool ems_first = false;
        ems_first = !ems_first;
        if (ems_first)
            return ems_->populate_ahead(true) || board_->provide_ahead(reach);
        return board_->provide_ahead(reach) || ems_->populate_ahead(true);
    }
    return (Worker::on_second_core() && board_->provide_ahead()) ||
           (worker_->waited_longer() && ems_->populate_ahead());
}

void Machine::reset(const MachineConfig& config)
{
    // Nothing runs on the second core while the devices are made anew.
    worker_->stop_job();
    Board::Blocks board_blocks = board_->take_blocks();
    EmsDriver::Blocks ems_blocks = ems_->take_blocks();
    // The devices go in the order a machine's end takes them, and come back
    // in the order a new machine makes them.
    frontend_.reset();
    monitor_.reset();
    ems_.reset();
    board_.reset();
    keyboard_.reset();
    dos_.reset();
    config_ = with_cores(config);
    if (worker_->cores() != config_.cores) {
        worker_ = std::make_unique<Worker>(config_.cores);
        worker_->set_idle_work([this] { return provide_ahead(); });
    }
    dos_ = std::make_unique<Dos>(config_);
    keyboard_ = std::make_unique<Keyboard>(config_, [this] { poll_frontend(); });
    board_ = std::make_unique<Board>(config_, std::move(board_blocks));
    ems_ = std::make_unique<EmsDriver>(config_, std::move(ems_blocks));
    monitor_ = std::make_unique<Monitor>(*board_, config_);
    frontend_ = std::make_unique<NoView>();
    wire_devices();
    mode_flip_flops_ = ModeFlipFlops{};
    scroll_status_pacer_ = ScrollStatusPacer{};
    last_poll_ = {};
    ctrl_c_pending = 0;
    host_end_pending = 0;
    signals_received = 0;
    current_ = this;
}

Machine::~Machine()
{
    if (current_ == this)
        current_ = nullptr;
    Machine* self = this;
    reporting_machine.compare_exchange_strong(self, nullptr);
}

void Machine::set_frontend(std::unique_ptr<View> frontend)
{
    frontend_ = frontend ? std::move(frontend) : std::make_unique<NoView>();
}

void Machine::poll_frontend()
{
    static DiscardInput discard;
    last_poll_ = std::chrono::steady_clock::now();
    if (keyboard_->scripted())
        frontend_->poll(discard);
    else
        frontend_->poll(*keyboard_);
    frontend_->refresh(*this, false);
}

void Machine::poll_frontend_if_idle()
{
    if (std::chrono::steady_clock::now() - last_poll_ >= idle_poll_interval)
        poll_frontend();
}

void Machine::pace_scroll_status(bool after_key_read)
{
    bool interactive = after_key_read && !keyboard_->scripted() && frontend_->has_keyboard();
    scroll_status_pacer_.status_call(board_->display_start_pixels(), interactive);
}

std::vector<ProgramArgument> host_text_arguments(const std::vector<std::string>& arguments)
{
    std::vector<ProgramArgument> host_text;
    host_text.reserve(arguments.size());
    for (const std::string& argument : arguments)
        host_text.push_back({argument, false});
    return host_text;
}

int Machine::run(int (*entry)(int, char**), const std::vector<std::string>& arguments)
{
    return run(entry, host_text_arguments(arguments));
}

int Machine::run(int (*entry)(int, char**), const std::vector<ProgramArgument>& arguments)
{
    current_ = this;
    reporting_machine = this;
    int code = 0;
    std::vector<std::string> args{program_path};
    size_t command_line = 0;
    bool refused = false;
    bool unavailable = false; // the host's conversion, not the argument
    for (const auto& [argument, in_cp932] : arguments) {
        std::optional<std::string> converted;
        try {
            converted = in_cp932 ? argument : cp932_from_utf8(argument);
        } catch (const std::bad_alloc&) {
            std::fputs("pc98: the host refused the memory the machine needs\n", stderr);
            unavailable = true;
            break;
        }
        if (!converted && cp932_from_utf8_unavailable() != 0) {
            const int error = cp932_from_utf8_unavailable();
            std::fprintf(stderr, "pc98: cannot convert the command line to code page 932: %s\n",
                         error == EMFILE || error == ENFILE ? "too many open files" : std::strerror(error));
            unavailable = true;
            break;
        }
        if (!converted || converted->find('\0') != std::string::npos) {
            std::fprintf(stderr, "pc98: the argument %s does not convert to code page 932\n",
                         shown_name(in_cp932 ? utf8_from_cp932_replacing(argument) : argument).c_str());
            refused = true;
            break;
        }
        command_line += 1 + converted->size(); // a blank before each argument
        args.push_back(*converted);
    }
    if (!refused && command_line > command_line_limit) {
        std::fprintf(stderr, "pc98: the command line is over %zu characters\n", command_line_limit);
        refused = true;
    }
    if (unavailable) {
        code = host_refused_exit;
    } else if (refused) {
        code = machine_usage_exit;
    } else {
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        try {
            code = entry(static_cast<int>(args.size()), argv.data());
        } catch (const ProcessExit& e) {
            code = e.code;
        } catch (const std::bad_alloc&) {
            std::fputs("pc98: the host refused the memory the machine needs\n", stderr);
            code = host_refused_exit;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "pc98: the machine failed: %s\n", e.what());
            code = machine_failure_exit;
        }
        // The program stops its second core before it ends; a failure of the
        // machine may have left a job running there.
        worker_->stop_job();
    }
    dos_->flush_console();
    frontend_->refresh(*this, true);
    // An output that could not be written ends a run that went well with a
    // code that says so; the program's own failure keeps its code.
    bool output_failed = monitor_->screenshot_failed();
    if (!config_.vram_dump.empty()) {
        try {
            output_failed = !monitor_->write_vram_dump(config_.vram_dump) || output_failed;
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "pc98: cannot write the video-memory dump %s: out of memory\n",
                         shown_name(config_.vram_dump).c_str());
            output_failed = true;
        }
    }
    if (output_failed && code == 0)
        code = output_failure_exit;
    if (!config_.report.empty()) {
        if (int error = write_report(*this, code, config_.report)) {
            std::fprintf(stderr, "pc98: cannot write the report %s: %s\n", shown_name(config_.report).c_str(),
                         output_failure_reason(error).c_str());
            if (code == 0)
                code = output_failure_exit;
        }
    }
    std::fflush(stdout);
    reporting_machine = nullptr;
    return code;
}

} // namespace machine

namespace machine {

const uint8_t* Machine::file_bytes(int16_t handle, uint32_t back, uint32_t* size)
{
    *size = 0;
    if (!file_view_)
        file_view_ = std::make_unique<FileView>();
    if (!dos_->view_file(handle, back, *file_view_) || file_view_->size() > 0xFFFFFFF0u ||
        file_view_->size() == 0)
        return nullptr;
    *size = static_cast<uint32_t>(file_view_->size());
    return file_view_->data();
}

} // namespace machine
