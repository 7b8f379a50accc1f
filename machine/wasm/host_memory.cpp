// Host memory in a WebAssembly build, which takes the place of
// machine/host_memory.cpp there: the module's memory grows in 64 KB pages
// and has no large pages, and emscripten's mmap neither aligns a block to
// 2 MB nor gives part of one back, so a block is plain zeroed heap memory.
#include "machine/host_memory.h"

#include <cstdlib>
#include <new>

namespace machine {

void populate(void*, size_t) {}

ZeroedMemory::ZeroedMemory(size_t bytes, bool)
{
    if (bytes == 0)
        return;
    data_ = static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (!data_)
        throw std::bad_alloc();
    size_ = capacity_ = bytes;
}

void ZeroedMemory::release()
{
    std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
}

} // namespace machine
