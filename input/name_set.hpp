// A set of the counted names of one file image (mapped for the whole run),
// for the checks that must tell whether a name came before: open addressing
// with linear probing over a flat array of slots, each the number of its
// name in a list of the names in the order they came (its distance from the
// image's end, where every name of the set reaches, in blocks that never
// move), with bits of the name's hash beside it: 4-byte slots
// with 8 bits of hash while the numbers fit in 24 bits, 8-byte slots with
// all 32 after. The names' bytes stay in the image: a probe compares those
// bits alone, and a name's bytes are read only when they match. An insertion
// costs one probe in the common case, whatever the number of names, and no
// allocation per name; and since it reads one slot, a caller that knows its
// next names can start their loads together (prefetch). Its memory is 4
// bytes a slot (at least 4 slots for 3 names) and 4 a name, and clear gives
// back what a large set took (but its first block of names), so that a file
// of many modules after a huge one costs no more than its names. A name
// more than 4 GB before the image's end goes to a set of its own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace modpeek {

// The hash of a name's bytes.
std::uint64_t hash_name_bytes(std::string_view name);

class name_set {
public:
    // `narrow_most`: the most slots that are 4 bytes wide (a power of two,
    // at most 2^24); tests make it small, to reach the wide slots.
    name_set() = default;
    explicit name_set(std::size_t narrow_most) : narrow_most_(narrow_most) {}

    // The text of the counted name at `counted` of which `available` bytes
    // (the length byte included) lie before the image's end: its length
    // byte's count of bytes, cut at the end.
    static std::string_view text_of(const std::uint8_t* counted, std::size_t available) {
        if (available == 0) return {};
        return {reinterpret_cast<const char*>(counted) + 1, std::min<std::size_t>(counted[0], available - 1)};
    }

    // Inserts the counted name at `counted` whose `available` bytes reach to
    // the end of the image that the set's other names reach to; false when
    // a name of the same text was in the set already. `hash`: the text's
    // hash_name_bytes, low 32 bits, when the caller has it.
    bool insert(const std::uint8_t* counted, std::size_t available) {
        return insert(counted, available, static_cast<std::uint32_t>(hash_name_bytes(text_of(counted, available))));
    }
    // Inline, the common case: a name not empty, into narrow slots that need
    // not grow, with room for it in the last block of names.
    bool insert(const std::uint8_t* counted, std::size_t available, std::uint32_t hash) {
        if (count_ >= narrow_fill_most_ || room_ == 0 || available > max_distance || available <= 1 || counted[0] == 0)
            return insert_other(counted, available, hash);
        auto* const slots = reinterpret_cast<narrow::slot*>(slots_.bytes());
        const std::size_t mask = slot_count_ - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const narrow::slot s = slots[i];
            if (s == 0) {
                *next_++ = {static_cast<std::uint32_t>(available)};
                --room_;
                slots[i] = narrow::make(count_++, hash);
                return true;
            }
            if (narrow::may_match(s, hash) && same(stored(narrow::number(s)), counted, available)) return false;
        }
    }
    // Starts loading the slot that an insertion of a name of this hash reads
    // first, so that the loads for several names are under way together.
    void prefetch(std::uint32_t hash) const {
        if (slot_count_ != 0) __builtin_prefetch(slots_.bytes() + (hash & (slot_count_ - 1)) * slot_width());
    }
    // Makes room for `names` names in all, so that the slots need not grow
    // until then.
    void reserve(std::size_t names);
    void clear();
    std::size_t size() const { return count_ + far_names_.size() + (has_empty_name_ ? 1 : 0); }

private:
    // A name: its distance from the image's end (its length byte's).
    struct stored_name {
        std::uint32_t distance;
    };
    bool same(const stored_name& n, const std::uint8_t* counted, std::size_t available) const {
        return text_of(end_ - n.distance, n.distance) == text_of(counted, available);
    }
    static constexpr std::size_t max_distance = 0xFFFFFFFFu;
    // A narrow slot: the hash's top 8 bits, and the name's number + 1 (so
    // that no slot taken is 0) in the low 24.
    struct narrow {
        using slot = std::uint32_t;
        static slot make(std::size_t number, std::uint32_t hash) {
            return (hash & 0xFF000000u) | static_cast<std::uint32_t>(number + 1);
        }
        static bool may_match(slot s, std::uint32_t hash) { return ((s ^ hash) & 0xFF000000u) == 0; }
        static std::size_t number(slot s) { return (s & 0xFFFFFFu) - 1; }
    };
    // Memory for the slots (zeroed) and the names' blocks (not): from 256
    // KB on, and for all but the first block, a mapping of its own, in huge
    // pages where the system gives them (random probes over many megabytes
    // of small pages miss the TLB at nearly every one), whose pages are put
    // in place at once, since it will be touched whole (the slots at random,
    // where the first touch of a page, a read and then a write, takes two
    // faults); else calloc's or malloc's, whose pages come as they are
    // touched. A block is 2 MB, a huge page. The first block stays from one
    // module to the next, so that a module of few names allocates nothing.
    enum class memory_kind : std::uint8_t { zeroed, zeroed_in_place, unset };
    class zeroed_memory {
    public:
        zeroed_memory() = default;
        zeroed_memory(std::size_t size, memory_kind kind);
        unsigned char* bytes() const { return bytes_.get(); }
        void clear() const;

    private:
        struct release {
            std::size_t mapped_size;  // 0: calloc's or malloc's
            void operator()(unsigned char* p) const noexcept;
        };
        std::unique_ptr<unsigned char[], release> bytes_;
        std::size_t size_ = 0;
    };
    struct wide;
    bool insert_other(const std::uint8_t* counted, std::size_t available, std::uint32_t hash);
    template <class Slots>
    bool insert_in(const std::uint8_t* counted, std::size_t available, std::uint32_t hash);
    template <class Slots>
    void place_all();
    void grow();
    void grow_to(std::size_t count);
    void next_block();
    std::size_t slot_width() const { return wide_ ? 8 : 4; }
    stored_name& stored(std::size_t number) const {
        return reinterpret_cast<stored_name*>(blocks_[number >> block_bits].bytes())[number & block_mask];
    }

    static constexpr unsigned block_bits = 19;
    static constexpr std::size_t block_mask = (std::size_t{1} << block_bits) - 1;
    std::vector<zeroed_memory> blocks_;  // the names, in the order they came
    std::size_t count_ = 0;                               // names in slots
    stored_name* next_ = nullptr;  // where the next name goes in the last block
    std::size_t room_ = 0;         // names that block has room for still
    zeroed_memory slots_;
    std::size_t slot_count_ = 0;  // a power of two, or 0
    std::size_t narrow_most_ = std::size_t{1} << 24;
    std::size_t narrow_fill_most_ = 0;  // names the narrow slots take before they grow; 0 when wide
    bool wide_ = false;             // 8-byte slots
    bool has_empty_name_ = false;   // the empty name, which needs no slot
    const std::uint8_t* end_ = nullptr;  // the image's end, once a name is in a slot
    std::unordered_set<std::string_view> far_names_;  // names more than 4 GB before it
};

}  // namespace modpeek
