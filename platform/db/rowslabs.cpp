#include "platform/db/rowslabs.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>
#include <sys/mman.h>
#include <thread>
#include <vector>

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

std::atomic<size_t> gMapped{0};  // blocks held by datasets
std::atomic<size_t> gReady{0};   // blocks mapped ahead, not yet handed out

// A 2 MiB block on a 2 MiB boundary, so that the kernel can back it with one
// huge page. Null when the system will not map it.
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
    return aligned;
}

// Huge blocks mapped and touched ahead of need by a thread of their own.
// Memory first touched costs the kernel (and, on a virtual machine, the host)
// a fault and a page of zeros; for a big read that costs more than reading the
// rows themselves, and here it happens on another core while rows are read.
// The thread starts at the first huge block a dataset takes and, after each,
// keeps a few blocks ready; it only ever maps and touches fresh memory.
class BlockSupply {
public:
    static BlockSupply& instance() {
        static BlockSupply supply;
        return supply;
    }

    // A ready block, or one mapped now (its pages then fault as rows fill it).
    char* take() {
        char* block = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_);
            if (!ready_.empty()) {
                block = ready_.back();
                ready_.pop_back();
                gReady -= kHugeBlock;
            }
            if (!thread_.joinable() && !broken_) {
                try {
                    thread_ = std::thread([this] { run(); });
                } catch (const std::system_error&) {
                    broken_ = true;  // no thread: every block is mapped when taken
                }
            }
        }
        wake_.notify_one();
        return block ? block : mapHugeBlock();
    }

    ~BlockSupply() {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
        for (char* b : ready_) munmap(b, kHugeBlock);
    }

private:
    static constexpr size_t kAhead = 4;  // 8 MiB: what a few thousand rows fill

    void run() {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || ready_.size() < kAhead; });
            if (stop_) return;
            lock.unlock();
            char* block = mapHugeBlock();
            if (block)
                for (size_t at = 0; at < kHugeBlock; at += 4096) static_cast<volatile char*>(block)[at] = 0;
            lock.lock();
            if (!block) return;  // out of address space: blocks are mapped when taken
            ready_.push_back(block);
            gReady += kHugeBlock;
        }
    }

    std::mutex m_;
    std::condition_variable wake_;
    std::vector<char*> ready_;
    std::thread thread_;
    bool stop_ = false, broken_ = false;
};

}  // namespace

void* RowSlabs::take(size_t bytes) {
    bytes = (bytes + kAlign - 1) & ~(kAlign - 1);
    if (blocks_.empty() || blocks_.back().size - used_ < bytes) {
        // Each block twice the last, from the heap until a block reaches the huge size.
        size_t size = blocks_.empty() ? kFirstBlock : std::min(blocks_.back().size * 2, kHugeBlock);
        size = std::max(size, bytes);
        Block b{nullptr, size, false};
        if (size == kHugeBlock) {
            b.base = BlockSupply::instance().take();
            b.mapped = b.base != nullptr;
            if (b.mapped) gMapped += kHugeBlock;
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
size_t RowSlabs::readyBytes() { return gReady.load(); }

}  // namespace db
