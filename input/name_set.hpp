// A set of names that stand in the file image (or in any other memory that
// outlives the set), for the checks that must tell whether a name came
// before: open addressing with linear probing over a flat array of slots,
// each the number of its name in a list of the names in the order they came
// (address, length and hash, in blocks that never move), with bits of the
// name's hash beside it: 4-byte slots with 8 bits of hash while the numbers
// fit in 24 bits, 8-byte slots with all 32 after. A probe compares those
// bits alone; a name's bytes are read only when they match. An insertion
// costs one probe in the common case, whatever the number of names, and no
// allocation per name; and since it reads one slot, a caller that knows its
// next names can start their loads together (prefetch). Its memory is 4
// bytes a slot (at least 4 slots for 3 names) and 16 a name, and clear gives
// back what a large set took (but its first block of names), so that a file
// of many modules after a huge one costs no more than its names.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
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

    // Inserts the name; false when it was in the set already. `hash`: the
    // name's hash_name_bytes, low 32 bits, when the caller has it.
    bool insert(std::string_view name) { return insert(name, static_cast<std::uint32_t>(hash_name_bytes(name))); }
    // Inline, the common case: a name not empty, into narrow slots that need
    // not grow, with room for it in the last block of names.
    bool insert(std::string_view name, std::uint32_t hash) {
        if (name.empty() || count_ >= narrow_fill_most_ || room_ == 0) return insert_other(name, hash);
        auto* const slots = reinterpret_cast<narrow::slot*>(slots_.bytes());
        const std::size_t mask = slot_count_ - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const narrow::slot s = slots[i];
            if (s == 0) {
                *next_++ = {name.data(), hash, static_cast<std::uint32_t>(name.size())};
                --room_;
                slots[i] = narrow::make(count_++, hash);
                return true;
            }
            if (narrow::may_match(s, hash) && stored(narrow::number(s)).same(name, hash)) return false;
        }
    }
    // Starts loading the slot that an insertion of a name of this hash reads
    // first, so that the loads for several names are under way together.
    void prefetch(std::uint32_t hash) const {
        if (slot_count_ != 0) __builtin_prefetch(slots_.bytes() + (hash & (slot_count_ - 1)) * slot_width());
    }
    void clear();
    std::size_t size() const { return count_ + (has_empty_name_ ? 1 : 0); }

private:
    struct stored_name {
        const char* data;
        std::uint32_t hash;  // the name's hash, low 32 bits
        std::uint32_t length;
        bool same(std::string_view name, std::uint32_t name_hash) const {
            return hash == name_hash && length == name.size() && std::memcmp(data, name.data(), name.size()) == 0;
        }
    };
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
    // KB on, and for all but the first block, a mapping of its own whose
    // pages the kernel puts in place at once (MAP_POPULATE), since it will be
    // touched whole (the slots at random, where the first touch of a page, a
    // read and then a write, takes two faults); else calloc's or malloc's,
    // whose pages come as they are touched. The first block stays from one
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
    bool insert_other(std::string_view name, std::uint32_t hash);
    template <class Slots>
    bool insert_in(std::string_view name, std::uint32_t hash);
    template <class Slots>
    void place_all();
    void grow();
    void next_block();
    std::size_t slot_width() const { return wide_ ? 8 : 4; }
    stored_name& stored(std::size_t number) const {
        return reinterpret_cast<stored_name*>(blocks_[number >> block_bits].bytes())[number & block_mask];
    }

    static constexpr unsigned block_bits = 17;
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
};

}  // namespace modpeek
