/*
 * Serves the program's allocations from host malloc, recording each live block's rounded cost so
 * that release can refund exactly that amount and the destructor can free what remains.
 */
#include "machine/far_heap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace machine {

FarHeap::~FarHeap()
{
    for (auto& [block, size] : blocks_)
        std::free(block);
}

void* FarHeap::allocate(uint32_t bytes)
{
    if (bytes == 0)
        return nullptr;
    // DOS hands out whole paragraphs.
    uint64_t cost = (static_cast<uint64_t>(bytes) + 15) / 16 * 16;
    // A 17-byte request costs 32; one that exactly fills the limit still succeeds.
    if (in_use_ + cost > limit_)
        return nullptr;
    void* block = std::malloc(cost);
    if (!block)
        return nullptr;
    // Fresh memory holds whatever an earlier program left; never zeros.
    std::memset(block, 0xCC, cost);
    blocks_[block] = static_cast<uint32_t>(cost);
    in_use_ += cost;
    peak_ = std::max(peak_, in_use_);
    return block;
}

void FarHeap::release(void* block)
{
    auto it = blocks_.find(block);
    if (it == blocks_.end())
        return;
    // Erasing invalidates the iterator, so the cost and pointer are used first.
    in_use_ -= it->second;
    std::free(it->first);
    blocks_.erase(it);
}

} // namespace machine
