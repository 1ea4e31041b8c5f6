// Counts every allocation through operator new in this program, so that a benchmark can show that
// a session allocates nothing while it runs. The other forms of new and delete in the standard
// library come down to these two.

#include <malloc.h>
#include <atomic>
#include <cstdlib>
#include <new>

#include "bench_session.h"

namespace {

std::atomic<uint64_t> allocationCount{0};
std::atomic<uint64_t> allocatedBytes{0};

}  // namespace

void* operator new(std::size_t size) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    allocatedBytes.fetch_add(size, std::memory_order_relaxed);
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

uint64_t HeapAllocationCount() {
    return allocationCount.load(std::memory_order_relaxed);
}
uint64_t HeapAllocatedBytes() {
    return allocatedBytes.load(std::memory_order_relaxed);
}
uint64_t HeapBytesInUse() {
    struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;  // small blocks in the arena, large ones mapped apart
}
