// Placeholder platform services until the devices answer them.
#include <cstdio>
#include <cstdlib>

#include "machine/machine.h"
#include "platform/dos.h"
#include "platform/pc98.h"

namespace dos {
int16_t open_file(const char*) { return -1; }
int16_t read_file(int16_t, uint8_t*, uint16_t) { return -1; }
void close_file(int16_t) {}
int16_t find_first(const char*, FindRecord*) { return 18; }
int16_t find_next(FindRecord*) { return 18; }
// The text goes out by its length, so it needs no terminating zero and may contain zero bytes.
void write_console(const char* text, size_t length) { std::fwrite(text, 1, length, stdout); }
// Answers at once with a carriage return, so a caller that waits for a key goes on even though
// console_status() reports none.
uint8_t console_input() { return 0x0D; }
bool console_status() { return false; }
FarAddress get_vector(uint8_t) { return {0, 0}; }
void* far_alloc(uint32_t bytes) { return std::malloc(bytes); }
void far_free(void* block) { std::free(block); }
// Leaves by an exception: the stack unwinds and destructors run up to whoever catches ProcessExit.
void exit_process(int code) { throw machine::ProcessExit{code}; }
void set_break_handler(void (*)(int)) {}
} // namespace dos

namespace pc98 {
void int18(KeyboardRegisters& r) { r.ah = 0; r.al = 0; r.bh = 0; }
void intdc_key_definition(uint8_t, uint16_t, uint8_t*) {}
} // namespace pc98

