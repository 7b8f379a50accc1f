// The DOS services over the host: paths found without regard to ASCII
// case, files opened read-only, the wildcard search, the console (text
// through machine/cp932, keys through the keyboard and its definitions), the
// vectors, the far heap with its limit, and the ways a process ends.
#include "machine/dos.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/dos_drives.h"
#include "machine/dos_names.h"
#include "machine/far_heap.h"
#include "machine/keyboard.h"

namespace machine {

namespace {

// DOS gives a process 20 handles; 0-4 are the standard devices.
constexpr int16_t first_file_handle = 5;
constexpr int16_t handle_limit = 20;
constexpr int16_t error_path_not_found = 3;
constexpr int16_t error_no_more_files = 18;
// The signal number a DOS C runtime hands the Ctrl-C handler (SIGINT).
constexpr int break_signal = 2;
// Where the vectors point that no driver of this machine claims: DOS's own
// table of IRET stubs, one per interrupt.
constexpr uint16_t stub_segment = 0x0060;

} // namespace

Dos::Dos(const MachineConfig& config)
    : drives_(config), far_heap_(static_cast<uint64_t>(config.far_heap_kb) * 1024),
      console_(config.console == ConsoleMode::Sjis, [this] { links_.end_for_broken_pipe(); })
{
}

Dos::~Dos()
{
    for (auto& [handle, fd] : files_)
        ::close(fd);
}

std::optional<std::string> Dos::host_path(std::string_view dos_path) const
{
    const DosDrive* drive = drives_.drive_of(dos_path);
    if (!drive)
        return std::nullopt;
    return drive->host_path(dos_path);
}

int16_t Dos::open_file(const char* path)
{
    dos_call();
    auto host = host_path(path);
    if (!host)
        return -1;
    // Only regular files open, as DOS finds only files: a directory, FIFO,
    // socket or device is refused before it is opened (a FIFO without a
    // writer would block the open, a device may act on it), and again
    // after, in case the name changed in between. O_NONBLOCK keeps even
    // that open from waiting.
    struct stat st;
    if (::stat(host->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    std::string opened = open_filter_ ? open_filter_(*host) : *host;
    int fd = ::open(opened.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    for (int16_t handle = first_file_handle; handle < handle_limit; ++handle) {
        if (!files_.count(handle)) {
            files_[handle] = fd;
            last_opened_ = *host;
            return handle;
        }
    }
    ::close(fd); // too many open files
    return -1;
}

int16_t Dos::read_file(int16_t handle, uint8_t* buffer, uint16_t count)
{
    dos_call();
    auto it = files_.find(handle);
    if (it == files_.end())
        return -1;
    // The count comes back in a signed 16-bit result.
    size_t wanted = std::min<size_t>(count, 0x7FFF);
    size_t got = 0;
    while (got < wanted) {
        ssize_t n = ::read(it->second, buffer + got, wanted - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return static_cast<int16_t>(got);
}

void FileView::clear()
{
    if (map_ != nullptr)
        ::munmap(map_, map_size_);
    map_ = nullptr;
    map_size_ = skip_ = size_ = 0;
    copy_.clear();
}

bool Dos::view_file(int16_t handle, uint32_t back, FileView& view)
{
    view.clear();
    auto it = files_.find(handle);
    if (it == files_.end())
        return false;
    const off_t position = ::lseek(it->second, 0, SEEK_CUR);
    struct stat status;
    if (position < 0 || ::fstat(it->second, &status) != 0 || position < static_cast<off_t>(back) ||
        status.st_size < position || static_cast<size_t>(status.st_size - position) + back > MAX_HOST_BYTES)
        return false;
    const off_t from = position - static_cast<off_t>(back);
    const size_t size = static_cast<size_t>(status.st_size - from);
    if (size == 0)
        return true;
    const long page = ::sysconf(_SC_PAGESIZE);
    const off_t aligned = page > 0 ? from / page * page : 0;
#if defined(MAP_POPULATE)
    // Mapped at once: the program reads it all, and one call costs less
    // than a fault for every page.
    const int flags = MAP_PRIVATE | MAP_POPULATE;
#else
    const int flags = MAP_PRIVATE;
#endif
    void* map =
        ::mmap(nullptr, size + static_cast<size_t>(from - aligned), PROT_READ, flags, it->second, aligned);
    if (map != MAP_FAILED) {
        view.map_ = map;
        view.map_size_ = size + static_cast<size_t>(from - aligned);
        view.skip_ = static_cast<size_t>(from - aligned);
        view.size_ = size;
        return true;
    }
    std::vector<uint8_t>& bytes = view.copy_;
    bytes.resize(size);
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n =
            ::pread(it->second, bytes.data() + got, bytes.size() - got, from + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    // A file that shrank meanwhile gives what it still holds.
    bytes.resize(got);
    view.size_ = got;
    return true;
}

void Dos::close_file(int16_t handle)
{
    dos_call();
    auto it = files_.find(handle);
    if (it == files_.end())
        return;
    ::close(it->second);
    files_.erase(it);
}

int16_t Dos::find_first(const char* pattern_text, dos::FindRecord* record)
{
    dos_call();
    std::string_view pattern(pattern_text);
    std::string_view name_part = last_component(pattern);
    std::string_view dir_part = pattern.substr(0, pattern.size() - name_part.size());
    searches_.erase(record->search);
    record->search = 0;
    record->cursor = 0;
    Search search;
    search.prefix = dir_part;
    const DosDrive* drive = drives_.drive_of(dir_part);
    auto names = drive ? drive->find(dir_part, name_part) : std::nullopt;
    if (!names)
        return error_path_not_found;
    search.names = std::move(*names);
    if (search.names.empty())
        return error_no_more_files;
    uint32_t id = next_search_++;
    if (next_search_ == 0)
        next_search_ = 1;
    searches_[id] = std::move(search);
    record->search = id;
    return next_match(record);
}

int16_t Dos::find_next(dos::FindRecord* record)
{
    dos_call();
    return next_match(record);
}

int16_t Dos::next_match(dos::FindRecord* record)
{
    settle_match();
    auto it = searches_.find(record->search);
    if (it == searches_.end())
        return error_no_more_files;
    if (record->cursor >= it->second.names.size()) {
        searches_.erase(it);
        return error_no_more_files;
    }
    const std::string& name = it->second.names[record->cursor++];
    std::memcpy(record->name, name.c_str(), name.size() + 1);
    pending_match_ = UnopenedMatch{it->second.prefix + name, false, record->cursor == 1};
    return 0;
}

void Dos::settle_match()
{
    if (pending_match_ && unopened_)
        unopened_(*pending_match_);
    pending_match_.reset();
}

void Dos::note_open(std::string_view dos_path, int16_t handle)
{
    last_open_path_ = dos_path;
    last_open_failed_ = handle < 0;
    if (pending_match_ &&
        dos_names_equal(last_component(dos_path), last_component(pending_match_->dos_path))) {
        UnopenedMatch match{std::string(dos_path), true, pending_match_->first};
        pending_match_.reset();
        if (handle < 0 && unopened_)
            unopened_(match);
    }
}

void Dos::write_console(const char* text, size_t length)
{
    output_call();
    console_.write(std::string_view(text, length));
    check_break(); // a pipe found closed just now
}

void Dos::flush_console()
{
    console_.flush();
}

void Dos::exit_process(int code)
{
    flush_console();
    throw ProcessExit{host_exit_ ? *host_exit_ : code};
}

void Dos::check_break()
{
    std::optional<DosBreak> pending = links_.take_break();
    if (!pending)
        return;
    if (pending->from_host)
        host_exit_ = pending->exit_code;
    flush_console();
    if (break_handler_) {
        break_handler_(break_signal); // the program's handler ends the process
        // As on DOS, a handler that returns lets a Ctrl-C go; the host's end
        // does not wait for the program.
        if (!pending->from_host)
            return;
    }
    exit_process(pending->exit_code);
}

// In a web page, giving the front end its turn goes back to the page's
// event loop, which the module can do only from the calls it was built to
// come back into (web/CMakeLists.txt): console input and status, where the
// program waits for keys and looks for them between rows of MCUs. Its file
// reads and console output, made from the innermost loops of decoding, only
// notice a break.
void Dos::dos_call()
{
    after_key_read_ = false;
#if !defined(__EMSCRIPTEN__)
    links_.poll_frontend_if_idle();
#endif
    check_break();
}

void Dos::output_call()
{
#if defined(__EMSCRIPTEN__)
    check_break();
#else
    console_call();
#endif
}

void Dos::console_call()
{
    links_.poll_frontend();
    check_break();
}

uint8_t Dos::console_input()
{
    console_call();
    after_key_read_ = true;
    Keyboard& keyboard = *links_.keyboard;
    for (;;) {
        if (!typed_.empty()) {
            uint8_t b = typed_.front();
            typed_.erase(typed_.begin());
            return b;
        }
        if (auto event = keyboard.take_key()) {
            std::vector<uint8_t> bytes = keyboard.console_bytes(*event);
            if (bytes.empty())
                continue; // a key defined to send nothing
            typed_.assign(bytes.begin() + 1, bytes.end());
            return bytes.front();
        }
        // Nothing waits: the program blocks here.
        flush_console();
        check_break();
        if (!links_.wait_for_key([this] { check_break(); }))
            return 0x0D; // no key will come
    }
}

bool Dos::console_status()
{
    console_call();
    links_.pace_scroll_status(after_key_read_);
    Keyboard& keyboard = *links_.keyboard;
    if (!typed_.empty() || keyboard.key_waiting())
        return true;
    if (keyboard.scripted() && keyboard.type_for_status_call()) {
        check_break();
        return keyboard.key_waiting();
    }
    return false;
}

dos::FarAddress Dos::get_vector(uint8_t interrupt_number)
{
    dos_call();
    if (interrupt_number == 0x67) {
        if (auto segment = links_.ems_segment())
            return {*segment, 0x0000};
    }
    return {stub_segment, static_cast<uint16_t>(interrupt_number * 4)};
}

void* Dos::far_alloc(uint32_t bytes)
{
    dos_call();
    return far_heap_.allocate(bytes);
}

void Dos::far_free(void* block)
{
    dos_call();
    far_heap_.release(block);
}

} // namespace machine
