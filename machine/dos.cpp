#include "machine/dos.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/ems_driver.h"
#include "machine/frontend.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/monitor.h"

namespace machine {

namespace {

// DOS gives a process 20 handles; 0-4 are the standard devices.
constexpr int16_t first_file_handle = 5;
constexpr int16_t handle_limit = 20;
constexpr int16_t error_path_not_found = 3;
constexpr int16_t error_no_more_files = 18;
constexpr const char* replacement = "\xEF\xBF\xBD"; // U+FFFD
// The 98-side screen keeps at least this much of the console's recent text.
constexpr size_t console_text_keep = 256 * 1024;
// Exit code when the host ends the session (128 + SIGTERM).
constexpr int terminated_exit = 143;
// Where the vectors point that no driver of this machine claims: DOS's own
// table of IRET stubs, one per interrupt.
constexpr uint16_t stub_segment = 0x0060;

// One cached conversion descriptor per direction; the machine is
// single-threaded.
class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter()
    {
        if (cd_ != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    std::optional<std::string> convert(std::string_view in)
    {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            return std::nullopt;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string out;
        char* in_pos = const_cast<char*>(in.data());
        size_t in_left = in.size();
        char buffer[1024];
        while (in_left > 0) {
            char* out_pos = buffer;
            size_t out_left = sizeof(buffer);
            size_t r = iconv(cd_, &in_pos, &in_left, &out_pos, &out_left);
            out.append(buffer, static_cast<size_t>(out_pos - buffer));
            if (r == static_cast<size_t>(-1) && errno != E2BIG)
                return std::nullopt;
        }
        return out;
    }

  private:
    iconv_t cd_;
};

Converter& to_cp932()
{
    static Converter converter("CP932", "UTF-8");
    return converter;
}

Converter& from_cp932()
{
    static Converter converter("UTF-8", "CP932");
    return converter;
}

bool trail_byte(uint8_t b)
{
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

bool separator(uint8_t b)
{
    return b == '\\' || b == '/';
}

// The characters of a code page 932 string: one or two bytes each.
std::vector<std::string_view> characters(std::string_view s)
{
    std::vector<std::string_view> out;
    for (size_t i = 0; i < s.size();) {
        size_t n = cp932_lead_byte(static_cast<uint8_t>(s[i])) && i + 1 < s.size() ? 2 : 1;
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

bool same_character(std::string_view a, std::string_view b)
{
    if (a.size() == 1 && b.size() == 1) {
        auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        return fold(a[0]) == fold(b[0]);
    }
    return a == b;
}

bool same_name(std::string_view a, std::string_view b)
{
    auto ca = characters(a);
    auto cb = characters(b);
    if (ca.size() != cb.size())
        return false;
    for (size_t i = 0; i < ca.size(); ++i)
        if (!same_character(ca[i], cb[i]))
            return false;
    return true;
}

// Components of a code page 932 path, split at '\' and '/' outside
// double-byte characters (whose second byte may be 5Ch).
std::vector<std::string> components(std::string_view path)
{
    std::vector<std::string> out;
    std::string current;
    for (auto c : characters(path)) {
        if (c.size() == 1 && separator(static_cast<uint8_t>(c[0]))) {
            out.push_back(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    out.push_back(current);
    return out;
}

std::string join(const std::string& base, const std::string& name)
{
    if (!base.empty() && base.back() == '/')
        return base + name;
    return base + "/" + name;
}

bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool regular_file(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool directory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> directory_entries(const std::string& path)
{
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

void append_utf8(std::string& out, uint32_t code_point)
{
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

} // namespace

std::optional<std::string> cp932_from_utf8(std::string_view utf8)
{
    return to_cp932().convert(utf8);
}

std::optional<std::string> utf8_from_cp932(std::string_view cp932)
{
    return from_cp932().convert(cp932);
}

bool dos_name_matches(std::string_view pattern, std::string_view name)
{
    auto p = characters(pattern);
    auto n = characters(name);
    // Iterative glob with one backtrack point for the last '*'.
    size_t pi = 0, ni = 0, star = std::string_view::npos, star_n = 0;
    while (ni < n.size()) {
        if (pi < p.size() && p[pi] == "*") {
            star = pi++;
            star_n = ni;
        } else if (pi < p.size() && (p[pi] == "?" || same_character(p[pi], n[ni]))) {
            ++pi;
            ++ni;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            ni = ++star_n;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == "*")
        ++pi;
    if (pi == p.size())
        return true;
    // As on DOS, a trailing ".*" also takes a name without an extension.
    return pi + 2 == p.size() && p[pi] == "." && p[pi + 1] == "*";
}

std::string ConsoleDecoder::decode(std::string_view cp932)
{
    std::string bytes = pending_;
    bytes.append(cp932);
    pending_.clear();
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        uint8_t b = static_cast<uint8_t>(bytes[i]);
        if (b < 0x80) {
            if (b == '\n' || b == '\t' || b == 0x07) {
                out += static_cast<char>(b);
            } else if (b < 0x20) {
                out += '^';
                out += static_cast<char>(b + 0x40);
            } else if (b == 0x7F) {
                out += "^?";
            } else {
                out += static_cast<char>(b);
            }
            ++i;
        } else if (b >= 0xA1 && b <= 0xDF) {
            append_utf8(out, 0xFF61 + (b - 0xA1)); // half-width katakana
            ++i;
        } else if (cp932_lead_byte(b)) {
            if (i + 1 >= bytes.size()) {
                pending_ = bytes.substr(i);
                break;
            }
            if (!trail_byte(static_cast<uint8_t>(bytes[i + 1]))) {
                out += replacement;
                ++i;
                continue;
            }
            auto converted = utf8_from_cp932(std::string_view(bytes).substr(i, 2));
            out += converted ? *converted : replacement;
            i += 2;
        } else {
            out += replacement;
            ++i;
        }
    }
    return out;
}

std::string ConsoleDecoder::finish()
{
    std::string out = pending_.empty() ? "" : replacement;
    pending_.clear();
    return out;
}

Dos::Dos(Machine& machine) : machine_(machine) {}

Dos::~Dos()
{
    for (auto& [handle, fd] : files_)
        ::close(fd);
    for (auto& [block, size] : far_blocks_)
        std::free(block);
}

std::optional<std::string> Dos::host_path(std::string_view dos_path) const
{
    std::string base = ".";
    bool rooted = false; // ".." stops at the root of a drive or of the host
    if (dos_path.size() >= 2 && dos_path[1] == ':' && std::isalpha(static_cast<unsigned char>(dos_path[0]))) {
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(dos_path[0])));
        auto& drives = machine_.config().drives;
        auto it = std::find_if(drives.begin(), drives.end(), [&](auto& d) { return d.first == letter; });
        if (it == drives.end())
            return std::nullopt;
        base = it->second;
        rooted = true;
        dos_path.remove_prefix(2);
    } else if (!dos_path.empty() && separator(static_cast<uint8_t>(dos_path[0]))) {
        base = "/";
        rooted = true;
    }
    std::vector<std::string> found; // host names below base
    auto here = [&] {
        std::string path = base;
        for (auto& name : found)
            path = join(path, name);
        return path;
    };
    for (const std::string& component : components(dos_path)) {
        if (component.empty() || component == ".")
            continue;
        if (component == "..") {
            if (!found.empty() && found.back() != "..")
                found.pop_back();
            else if (!rooted)
                found.push_back("..");
            continue;
        }
        std::string dir = here();
        auto exact = utf8_from_cp932(component);
        if (exact && exact->find('/') == std::string::npos && exists(join(dir, *exact))) {
            found.push_back(*exact);
            continue;
        }
        // Any case: the first host name (in byte order) that reads the same.
        std::optional<std::string> match;
        for (const std::string& entry : directory_entries(dir)) {
            auto entry_cp932 = cp932_from_utf8(entry);
            if (entry_cp932 && same_name(*entry_cp932, component)) {
                match = entry;
                break;
            }
        }
        if (!match)
            return std::nullopt;
        found.push_back(*match);
    }
    return here();
}

int16_t Dos::open_file(const char* path)
{
    auto host = host_path(path);
    if (!host)
        return -1;
    int fd = ::open(host->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // Only files open: a directory is not found as a file on DOS.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    for (int16_t handle = first_file_handle; handle < handle_limit; ++handle) {
        if (!files_.count(handle)) {
            files_[handle] = fd;
            return handle;
        }
    }
    ::close(fd); // too many open files
    return -1;
}

int16_t Dos::read_file(int16_t handle, uint8_t* buffer, uint16_t count)
{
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

void Dos::close_file(int16_t handle)
{
    auto it = files_.find(handle);
    if (it == files_.end())
        return;
    ::close(it->second);
    files_.erase(it);
}

int16_t Dos::find_first(const char* pattern_text, dos::FindRecord* record)
{
    std::string_view pattern(pattern_text);
    size_t name_start = 0;
    {
        size_t i = 0;
        for (auto c : characters(pattern)) {
            i += c.size();
            if (c.size() == 1 && (separator(static_cast<uint8_t>(c[0])) || c[0] == ':'))
                name_start = i;
        }
    }
    std::string_view dir_part = pattern.substr(0, name_start);
    std::string_view name_part = pattern.substr(name_start);
    searches_.erase(record->search);
    record->search = 0;
    record->cursor = 0;
    auto dir = host_path(dir_part);
    if (!dir || !directory(*dir))
        return error_path_not_found;
    Search search;
    for (const std::string& entry : directory_entries(*dir)) {
        if (entry[0] == '.' || !regular_file(join(*dir, entry)))
            continue;
        auto name = cp932_from_utf8(entry);
        // A name the DOS side could not write back, or could not hold, is
        // not listed.
        if (!name || name->size() >= sizeof(record->name) || name->find('\0') != std::string::npos)
            continue;
        bool has_separator = false;
        for (auto c : characters(*name))
            has_separator |= c.size() == 1 && (separator(static_cast<uint8_t>(c[0])) || c[0] == ':');
        if (has_separator || !dos_name_matches(name_part, *name))
            continue;
        search.names.push_back(*name);
    }
    if (search.names.empty())
        return error_no_more_files;
    std::sort(search.names.begin(), search.names.end());
    uint32_t id = next_search_++;
    if (next_search_ == 0)
        next_search_ = 1;
    searches_[id] = std::move(search);
    record->search = id;
    return find_next(record);
}

int16_t Dos::find_next(dos::FindRecord* record)
{
    auto it = searches_.find(record->search);
    if (it == searches_.end())
        return error_no_more_files;
    if (record->cursor >= it->second.names.size()) {
        searches_.erase(it);
        return error_no_more_files;
    }
    const std::string& name = it->second.names[record->cursor++];
    std::memcpy(record->name, name.c_str(), name.size() + 1);
    return 0;
}

void Dos::emit(const std::string& utf8, std::string_view raw)
{
    console_text_ += utf8;
    if (console_text_.size() > 2 * console_text_keep) {
        size_t cut = console_text_.find('\n', console_text_.size() - console_text_keep);
        if (cut != std::string::npos)
            console_text_.erase(0, cut + 1);
    }
    if (machine_.config().console == ConsoleMode::Sjis)
        std::fwrite(raw.data(), 1, raw.size(), stdout);
    else
        std::fwrite(utf8.data(), 1, utf8.size(), stdout);
}

void Dos::write_console(const char* text, size_t length)
{
    console_call();
    std::string_view raw(text, length);
    emit(decoder_.decode(raw), raw);
}

void Dos::flush_console()
{
    std::string rest = decoder_.finish();
    if (!rest.empty())
        emit(rest, {});
    std::fflush(stdout);
}

void Dos::check_ctrl_c()
{
    if (!machine_.take_ctrl_c())
        return;
    flush_console();
    if (break_handler_) {
        break_handler_(2); // SIGINT; the program's handler ends the process
        return;
    }
    throw ProcessExit{2};
}

void Dos::console_call()
{
    machine_.poll_frontend();
    if (machine_.termination_requested()) {
        flush_console();
        throw ProcessExit{terminated_exit};
    }
    check_ctrl_c();
}

uint8_t Dos::console_input()
{
    console_call();
    Keyboard& keyboard = machine_.keyboard();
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
        machine_.monitor().on_key_wait();
        if (keyboard.scripted()) {
            if (keyboard.type_for_blocking_read()) {
                check_ctrl_c();
                continue;
            }
            return 0x0D; // the script is used up
        }
        if (!machine_.frontend().has_keyboard())
            return 0x0D;
        machine_.frontend().refresh(machine_, true);
        while (!keyboard.key_waiting()) {
            machine_.frontend().wait(keyboard, 50);
            machine_.frontend().refresh(machine_, false);
            if (machine_.termination_requested())
                throw ProcessExit{terminated_exit};
            check_ctrl_c();
        }
    }
}

bool Dos::console_status()
{
    console_call();
    Keyboard& keyboard = machine_.keyboard();
    if (!typed_.empty() || keyboard.key_waiting())
        return true;
    if (keyboard.scripted() && keyboard.type_for_status_call()) {
        check_ctrl_c();
        return keyboard.key_waiting();
    }
    return false;
}

dos::FarAddress Dos::get_vector(uint8_t interrupt_number)
{
    if (interrupt_number == 0x67) {
        if (auto segment = machine_.ems().driver_segment())
            return {*segment, 0x0000};
    }
    return {stub_segment, static_cast<uint16_t>(interrupt_number * 4)};
}

void* Dos::far_alloc(uint32_t bytes)
{
    if (bytes == 0)
        return nullptr;
    // DOS hands out whole paragraphs.
    uint64_t cost = (static_cast<uint64_t>(bytes) + 15) / 16 * 16;
    if (far_in_use_ + cost > static_cast<uint64_t>(machine_.config().far_heap_kb) * 1024)
        return nullptr;
    void* block = std::malloc(cost);
    if (!block)
        return nullptr;
    // Fresh memory holds whatever an earlier program left; never zeros.
    std::memset(block, 0xCC, cost);
    far_blocks_[block] = static_cast<uint32_t>(cost);
    far_in_use_ += cost;
    far_peak_ = std::max(far_peak_, far_in_use_);
    return block;
}

void Dos::far_free(void* block)
{
    auto it = far_blocks_.find(block);
    if (it == far_blocks_.end())
        return;
    far_in_use_ -= it->second;
    std::free(it->first);
    far_blocks_.erase(it);
}

} // namespace machine

// The program's DOS calls, answered by the current machine.
namespace dos {

using machine::Machine;

int16_t open_file(const char* path)
{
    return Machine::current().dos().open_file(path);
}
int16_t read_file(int16_t handle, uint8_t* buffer, uint16_t count)
{
    return Machine::current().dos().read_file(handle, buffer, count);
}
void close_file(int16_t handle)
{
    Machine::current().dos().close_file(handle);
}
int16_t find_first(const char* pattern, FindRecord* record)
{
    return Machine::current().dos().find_first(pattern, record);
}
int16_t find_next(FindRecord* record)
{
    return Machine::current().dos().find_next(record);
}
void write_console(const char* text, size_t length)
{
    Machine::current().dos().write_console(text, length);
}
uint8_t console_input()
{
    return Machine::current().dos().console_input();
}
bool console_status()
{
    return Machine::current().dos().console_status();
}
FarAddress get_vector(uint8_t interrupt_number)
{
    return Machine::current().dos().get_vector(interrupt_number);
}
void* far_alloc(uint32_t bytes)
{
    return Machine::current().dos().far_alloc(bytes);
}
void far_free(void* block)
{
    Machine::current().dos().far_free(block);
}
void exit_process(int code)
{
    Machine::current().dos().flush_console();
    throw machine::ProcessExit{code};
}
void set_break_handler(void (*handler)(int))
{
    Machine::current().dos().set_break_handler(handler);
}

} // namespace dos
