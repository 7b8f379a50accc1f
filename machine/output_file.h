// How the machine writes its outputs (a screenshot, the video-memory dump,
// the report): a failure leaves the target as it was. A regular file, or a
// name where there is none yet, is written beside it and renamed over it
// (through symbolic links, so that a link stays a link); anything else (a
// device, a FIFO) is written through a descriptor opened without blocking,
// never created, replaced or removed. No call blocks for long: a FIFO with
// no reader is refused at once, and one whose reader does not read is given
// up after a second. Async-signal-safe: nothing is allocated.
#pragma once
#include <cstddef>
#include <string>

namespace machine {

// Exit code of a run whose output (--screenshot, --vram-dump, --report)
// could not be written, when the program itself ended with 0.
constexpr int output_failure_exit = 73;

// 0 when `data` was written to `path`, else the errno value of the failure
// (ENXIO: a FIFO without a reader, EAGAIN: one that did not take the data).
int write_output_file(const char* path, const void* data, size_t size);

// The reason for a failure of write_output_file, in English.
std::string output_failure_reason(int error);

} // namespace machine
