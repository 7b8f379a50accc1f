// The MS-DOS side of the machine: files and the wildcard search over host
// directories, the console between code page 932 and the host's stdout, the
// console keyboard calls, the far heap, and Ctrl-C.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"

namespace machine {

class Machine;

// Code page 932 <-> UTF-8 with the C library's iconv. Strict: nullopt when
// any character does not convert.
std::optional<std::string> cp932_from_utf8(std::string_view utf8);
std::optional<std::string> utf8_from_cp932(std::string_view cp932);

// True when byte `b` starts a double-byte character of code page 932.
inline bool cp932_lead_byte(uint8_t b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Glob match of a DOS name against a pattern with * and ?, both code page
// 932, character by character, ASCII letters matched without case.
bool dos_name_matches(std::string_view pattern, std::string_view name);

// Console text from code page 932 to what a UTF-8 terminal may safely be
// given: invalid bytes become U+FFFD, and control characters other than
// newline, tab and BEL become caret notation (^[ for ESC, ^? for DEL). A
// lead byte at the end of one chunk waits for the next.
class ConsoleDecoder {
  public:
    std::string decode(std::string_view cp932);
    // Whatever is still held back (a lone lead byte), as U+FFFD.
    std::string finish();

  private:
    std::string pending_;
};

class Dos {
  public:
    explicit Dos(Machine& machine);
    ~Dos();
    Dos(const Dos&) = delete;
    Dos& operator=(const Dos&) = delete;

    // --- the services of platform/dos.h
    int16_t open_file(const char* path);
    int16_t read_file(int16_t handle, uint8_t* buffer, uint16_t count);
    void close_file(int16_t handle);
    int16_t find_first(const char* pattern, dos::FindRecord* record);
    int16_t find_next(dos::FindRecord* record);
    void write_console(const char* text, size_t length);
    uint8_t console_input();
    bool console_status();
    dos::FarAddress get_vector(uint8_t interrupt_number);
    void* far_alloc(uint32_t bytes);
    void far_free(void* block);
    void set_break_handler(void (*handler)(int)) { break_handler_ = handler; }

    // --- for the machine, the front ends and tests
    // The host path a DOS path (code page 932) names: drive letters through
    // --drive, '\' and '/' as separators, each component found without
    // regard to ASCII case when the exact name does not exist. nullopt when
    // the drive has no mapping, the path does not convert, or a component
    // does not exist.
    std::optional<std::string> host_path(std::string_view dos_path) const;
    // Everything written to the console so far, as UTF-8 with control
    // characters in caret notation (the 98-side screen). Only the most
    // recent part is kept once it grows large.
    const std::string& console_text() const { return console_text_; }
    // The host path of the file the program opened last (empty before any).
    const std::string& last_opened() const { return last_opened_; }
    uint64_t far_heap_peak_bytes() const { return far_peak_; }
    uint64_t far_heap_in_use() const { return far_in_use_; }
    // Writes what is held back and flushes stdout (before a wait, at exit).
    void flush_console();

  private:
    struct Search {
        std::vector<std::string> names; // code page 932, in byte order
    };

    // Every console call: the front end, then a pending termination or Ctrl-C.
    void console_call();
    void check_ctrl_c();
    void emit(const std::string& utf8, std::string_view raw);

    Machine& machine_;
    std::map<int16_t, int> files_; // DOS handle -> host descriptor
    std::map<uint32_t, Search> searches_;
    uint32_t next_search_ = 1;
    std::map<void*, uint32_t> far_blocks_;
    uint64_t far_in_use_ = 0;
    uint64_t far_peak_ = 0;
    void (*break_handler_)(int) = nullptr;
    ConsoleDecoder decoder_;
    std::string console_text_;
    std::string last_opened_;
    std::vector<uint8_t> typed_; // bytes of a key definition still to be read
};

} // namespace machine
