#include "platform/db/driver.h"

#include <cstring>
#include <utility>

namespace db {

namespace {

// The length and eight bytes at the start, middle and end choose the slot: a
// few instructions per text. Texts alike in all of them only share slots
// (the whole text is compared before a copy is shared).
size_t slotHash(std::string_view t) {
    uint64_t head, middle, tail;
    std::memcpy(&head, t.data(), 8);
    std::memcpy(&middle, t.data() + t.size() / 2 - 4, 8);
    std::memcpy(&tail, t.data() + t.size() - 8, 8);
    const uint64_t h = head * 0x9E3779B97F4A7C15ull ^ middle * 0x165667B19E3779F9ull ^
                       (tail + t.size()) * 0xC2B2AE3D27D4EB4Full;
    return size_t(h ^ (h >> 29));
}

}  // namespace

Variant TextShare::get(int column, std::string_view text) {
    if (text.size() <= 14) return Variant(text);  // held inside the value anyway
    Column& c = columns_[size_t(column)];
    if (c.last.textView() == text) return c.last;
    if (c.recent.size() < kMaxSlots && c.looked >= c.recent.size()) {
        c.recent = std::vector<Slot>(c.recent.empty() ? kFirstSlots : c.recent.size() * 4);
        c.looked = 0;
    }
    ++c.looked;
    const size_t hash = slotHash(text);
    // Two slots per hash, the newer first: two texts of one column that meet in
    // a slot and alternate down the rows would otherwise evict each other each time.
    Slot* pair = &c.recent[hash & (c.recent.size() - 2)];
    auto holds = [&](const Slot& s) { return s.hash == hash && s.text.textView() == text; };
    if (!holds(pair[0])) {
        if (holds(pair[1])) {
            std::swap(pair[0], pair[1]);
        } else {
            pair[1] = std::move(pair[0]);
            pair[0] = Slot{hash, Variant(text)};
        }
    }
    c.last = pair[0].text;
    return pair[0].text;
}

}  // namespace db
