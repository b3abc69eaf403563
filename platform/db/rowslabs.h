// Storage for the rows a dataset reads: carved from large blocks instead of
// one heap allocation per row, and given back all at once when the dataset
// closes. A table of hundreds of thousands of rules fills tens or hundreds of
// megabytes; fresh memory taken a page at a time costs more than reading the
// rows themselves, so once a dataset has grown past a few thousand rows its
// blocks are 2 MiB, mapped on their own and offered to the kernel as huge
// pages (one fault per block instead of one per 4 KiB), and a helper thread
// maps and touches the next few ahead of need. Small datasets stay on the
// heap in small blocks.
#pragma once
#include <cstddef>
#include <vector>

namespace db {

class RowSlabs {
public:
    RowSlabs() = default;
    RowSlabs(const RowSlabs&) = delete;
    RowSlabs& operator=(const RowSlabs&) = delete;
    ~RowSlabs() { clear(); }

    // `bytes` of storage aligned for any value, valid until clear().
    void* take(size_t bytes);
    // Storage taken and no longer used: stays until clear(), but under the
    // address sanitizer any further use of it is reported.
    static void give(void* p, size_t bytes);
    // Gives every block back. Whatever lived in them must be destroyed first.
    void clear();

    // Bytes every dataset of the process holds in mapped blocks (they are not
    // on the heap, so heap statistics do not count them).
    static size_t mappedBytes();
    // Bytes of blocks mapped ahead for the next big reads (a few, at most).
    static size_t readyBytes();

private:
    struct Block {
        char* base;
        size_t size;
        bool mapped;
    };
    std::vector<Block> blocks_;
    size_t used_ = 0;  // bytes taken from the last block
};

}  // namespace db
