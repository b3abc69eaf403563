#include "db/rowslabs.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define POISON(p, n) ((void)(p), (void)(n))
#define UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace db {

namespace {

constexpr size_t kAlign = alignof(std::max_align_t);
constexpr size_t kFirstBlock = 8 * 1024;
constexpr size_t kHugeBlock = 2 * 1024 * 1024;  // the size (and alignment) of a huge page

std::atomic<size_t> gMapped{0};

// A 2 MiB block on a 2 MiB boundary, so that the kernel can back it with one
// huge page. Null when the system will not map it (the caller falls back to the heap).
char* mapHugeBlock() {
    void* p = mmap(nullptr, 2 * kHugeBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    char* raw = static_cast<char*>(p);
    char* aligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + kHugeBlock - 1) & ~(kHugeBlock - 1));
    if (aligned > raw) munmap(raw, size_t(aligned - raw));
    if (char* end = aligned + kHugeBlock; raw + 2 * kHugeBlock > end) munmap(end, size_t(raw + 2 * kHugeBlock - end));
#ifdef MADV_HUGEPAGE
    madvise(aligned, kHugeBlock, MADV_HUGEPAGE);  // advice only: without huge pages the block still works
#endif
    gMapped += kHugeBlock;
    return aligned;
}

}  // namespace

void* RowSlabs::take(size_t bytes) {
    bytes = (bytes + kAlign - 1) & ~(kAlign - 1);
    if (blocks_.empty() || blocks_.back().size - used_ < bytes) {
        // Each block twice the last, from the heap until a block reaches the huge size.
        size_t size = blocks_.empty() ? kFirstBlock : std::min(blocks_.back().size * 2, kHugeBlock);
        size = std::max(size, bytes);
        Block b{nullptr, size, false};
        if (size == kHugeBlock) {
            b.base = mapHugeBlock();
            b.mapped = b.base != nullptr;
        }
        if (!b.base) b.base = static_cast<char*>(std::malloc(size));
        if (!b.base) throw std::bad_alloc();
        POISON(b.base, b.size);  // only what take() hands out may be touched
        blocks_.push_back(b);
        used_ = 0;
    }
    void* p = blocks_.back().base + used_;
    used_ += bytes;
    UNPOISON(p, bytes);
    return p;
}

void RowSlabs::give(void* p, size_t bytes) { POISON(p, bytes); }

void RowSlabs::clear() {
    for (const Block& b : blocks_) {
        UNPOISON(b.base, b.size);  // the address range may be handed out again
        if (b.mapped) {
            munmap(b.base, b.size);
            gMapped -= b.size;
        } else {
            std::free(b.base);
        }
    }
    blocks_.clear();
    used_ = 0;
}

size_t RowSlabs::mappedBytes() { return gMapped.load(); }

}  // namespace db
