#include "input/name_set.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace modpeek {

namespace {

constexpr std::size_t first_capacity = 64;

std::uint64_t mix(std::uint64_t v) {
    v ^= v >> 32;
    v *= 0xD6E8FEB86659FD93ull;
    v ^= v >> 32;
    return v;
}

// The last n bytes of a name (fewer than 8) as a little-endian number, read
// without a copy of variable size, which compilers make a loop of bytes: two
// 4-byte loads that overlap, or three single bytes, none past the name.
std::uint64_t tail_bytes(const char* p, std::size_t n) {
    const auto byte = [p](std::size_t k) { return std::uint64_t{static_cast<unsigned char>(p[k])}; };
    if (n >= 4) {
        std::uint32_t low;
        std::uint32_t high;
        std::memcpy(&low, p, 4);
        std::memcpy(&high, p + n - 4, 4);
        return std::uint64_t{low} | (std::uint64_t{high} << (8 * (n - 4)));
    }
    if (n == 0) return 0;
    return byte(0) | (byte(n / 2) << (8 * (n / 2))) | (byte(n - 1) << (8 * (n - 1)));
}

}  // namespace

std::uint64_t hash_name_bytes(std::string_view name) {
    // Eight bytes at a time, each step a multiply and a rotate, then the
    // last bytes, the length and a final mix.
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ name.size();
    const char* p = name.data();
    std::size_t n = name.size();
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
        h = h << 31 | h >> 33;
    }
    return mix((h ^ tail_bytes(p, n)) * 0x94D049BB133111EBull);
}

// A wide slot: the name's number + 1 in the high half, its hash in the low.
struct name_set::wide {
    using slot = std::uint64_t;
    static slot make(std::size_t number, std::uint32_t hash) { return (std::uint64_t{number} + 1) << 32 | hash; }
    static bool may_match(slot s, std::uint32_t hash) { return static_cast<std::uint32_t>(s) == hash; }
    static std::size_t number(slot s) { return static_cast<std::size_t>((s >> 32) - 1); }
};

namespace {

// Memory from this size on is mapped on its own, its pages in place.
constexpr std::size_t mapped_from = std::size_t{256} << 10;

}  // namespace

name_set::zeroed_memory::zeroed_memory(std::size_t size, memory_kind kind) : size_(size) {
    void* at = nullptr;
    std::size_t mapped = 0;
    if (kind == memory_kind::zeroed_in_place && size >= mapped_from) {
        at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED) throw std::bad_alloc();
        ::madvise(at, size, MADV_HUGEPAGE);
        ::madvise(at, size, MADV_POPULATE_WRITE);
        mapped = size;
    } else {
        at = kind == memory_kind::unset ? std::malloc(size) : std::calloc(size, 1);
        if (at == nullptr) throw std::bad_alloc();
    }
    bytes_ = std::unique_ptr<unsigned char[], release>(static_cast<unsigned char*>(at), release{mapped});
}

void name_set::zeroed_memory::release::operator()(unsigned char* p) const noexcept {
    if (mapped_size != 0) {
        ::munmap(p, mapped_size);
    } else {
        std::free(p);
    }
}

void name_set::zeroed_memory::clear() const { std::memset(bytes_.get(), 0, size_); }

template <class Slots>
bool name_set::insert_in(const std::uint8_t* counted, std::size_t available, std::uint32_t hash) {
    using slot = typename Slots::slot;
    auto* const slots = reinterpret_cast<slot*>(slots_.bytes());
    const std::size_t mask = slot_count_ - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const slot s = slots[i];
        if (s == 0) {
            if (room_ == 0) next_block();
            *next_++ = {static_cast<std::uint32_t>(available)};
            --room_;
            slots[i] = Slots::make(count_, hash);
            ++count_;
            return true;
        }
        if (!Slots::may_match(s, hash)) continue;
        if (same(stored(Slots::number(s)), counted, available)) return false;
    }
}

bool name_set::insert_other(const std::uint8_t* counted, std::size_t available, std::uint32_t hash) {
    const std::string_view text = text_of(counted, available);
    if (text.empty()) {
        if (has_empty_name_) return false;
        has_empty_name_ = true;
        return true;
    }
    if (available > max_distance) return far_names_.insert(text).second;
    if (end_ == nullptr) end_ = counted + available;
    if ((count_ + 1) * 4 > slot_count_ * 3) grow();
    return wide_ ? insert_in<wide>(counted, available, hash) : insert_in<narrow>(counted, available, hash);
}

// Places every name in the (empty) slots by its stored hash, in the order
// they came: the names are read in turn, only the slots at random.
template <class Slots>
void name_set::place_all() {
    using slot = typename Slots::slot;
    auto* const slots = reinterpret_cast<slot*>(slots_.bytes());
    const std::size_t mask = slot_count_ - 1;
    // Block by block, a few names at a time: their hashes, from their bytes
    // in the image, then the loads of their slots under way together, then
    // their places.
    constexpr std::size_t ahead = 16;
    std::array<std::uint32_t, ahead> hashes{};
    for (std::size_t first = 0; first < count_; first += block_mask + 1) {
        const auto* const names = reinterpret_cast<const stored_name*>(blocks_[first >> block_bits].bytes());
        const std::size_t n = std::min(count_ - first, block_mask + 1);
        for (std::size_t k = 0; k < n; k += ahead) {
            const std::size_t few = std::min(ahead, n - k);
            for (std::size_t j = 0; j < few; ++j) {
                const std::uint32_t distance = names[k + j].distance;
                hashes[j] = static_cast<std::uint32_t>(hash_name_bytes(text_of(end_ - distance, distance)));
                __builtin_prefetch(slots + (hashes[j] & mask), 1);
            }
            for (std::size_t j = 0; j < few; ++j) {
                std::size_t i = hashes[j] & mask;
                while (slots[i] != 0) i = (i + 1) & mask;
                slots[i] = Slots::make(first + k + j, hashes[j]);
            }
        }
    }
}

// Starts the next block of names: the first one stays from one module to the
// next; the others are mapped.
void name_set::next_block() {
    const std::size_t block = count_ >> block_bits;
    if (block == blocks_.size()) {
        blocks_.emplace_back((block_mask + 1) * sizeof(stored_name),
                             blocks_.empty() ? memory_kind::unset : memory_kind::zeroed_in_place);
    }
    next_ = reinterpret_cast<stored_name*>(blocks_[block].bytes());
    room_ = block_mask + 1;
}

// Doubles the slots (the load stays at most 3/4), or makes them `count`,
// wide from `narrow_most_` slots on, and places the names again by their
// hashes (--check makes room at once for a module of many publics, so that
// this seldom reads many names).
void name_set::grow() { grow_to(slot_count_ == 0 ? first_capacity : slot_count_ * 2); }

void name_set::reserve(std::size_t names) {
    std::size_t count = slot_count_ == 0 ? first_capacity : slot_count_;
    while (names * 4 > count * 3) count *= 2;
    if (count > slot_count_) grow_to(count);
}

void name_set::grow_to(std::size_t count) {
    slot_count_ = count;
    wide_ = slot_count_ > narrow_most_;
    narrow_fill_most_ = wide_ ? 0 : slot_count_ / 4 * 3;
    slots_ = zeroed_memory();
    slots_ = zeroed_memory(slot_count_ * slot_width(), memory_kind::zeroed_in_place);
    if (wide_) {
        place_all<wide>();
    } else {
        place_all<narrow>();
    }
}

void name_set::clear() {
    has_empty_name_ = false;
    far_names_.clear();
    end_ = nullptr;
    if (count_ == 0) return;
    count_ = 0;
    room_ = 0;
    blocks_.resize(1);
    if (slot_count_ > first_capacity) {
        slots_ = zeroed_memory();
        slot_count_ = 0;
        narrow_fill_most_ = 0;
        wide_ = false;
    } else {
        slots_.clear();
    }
}

}  // namespace modpeek
