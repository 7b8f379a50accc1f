// MS-DOS services as the viewer sees them (INT 21h, INT 23h).
// Text crossing this boundary is code page 932.
#pragma once
#include <cstddef>
#include <cstdint>

namespace dos {

// AH=3Dh, AL=00h: open a file read-only, binary. Handle, or -1.
int16_t open_file(const char* path);
// AH=3Fh: bytes read (0 at the end of the file), or -1 on a read error.
int16_t read_file(int16_t handle, uint8_t* buffer, uint16_t count);
// AH=3Eh.
void close_file(int16_t handle);

// AH=4Eh/4Fh over normal files. `name` holds the matched name without its
// directory, zero-terminated; `cursor` belongs to the DOS side.
struct FindRecord {
    char name[256];
    uint32_t cursor;
    uint32_t search;
};
// 0 when a file was found, else a DOS error code (18: no more files).
int16_t find_first(const char* pattern, FindRecord* record);
int16_t find_next(FindRecord* record);

// AH=40h on handle 1.
void write_console(const char* text, size_t length);
// AH=07h: one character, no echo; waits for it.
uint8_t console_input();
// AH=0Bh: true when a character is waiting.
bool console_status();

struct FarAddress {
    uint16_t segment;
    uint16_t offset;
};
// AH=35h.
FarAddress get_vector(uint8_t interrupt_number);

// Far heap: null when the heap cannot satisfy the request.
void* far_alloc(uint32_t bytes);
void far_free(void* block);

// AH=4Ch.
[[noreturn]] void exit_process(int code);

// AX=2523h: the Ctrl-C (SIGINT) handler.
void set_break_handler(void (*handler)(int signal_number));

} // namespace dos
