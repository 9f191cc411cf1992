#include "input/name_set.hpp"

#include <cstring>

namespace modpeek {

namespace {

constexpr std::size_t first_capacity = 64;

std::uint64_t mix(std::uint64_t v) {
    v ^= v >> 32;
    v *= 0xD6E8FEB86659FD93ull;
    v ^= v >> 32;
    return v;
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
    std::uint64_t w = 0;
    if (n > 0) std::memcpy(&w, p, n);
    return mix((h ^ w) * 0x94D049BB133111EBull);
}

bool name_set::insert(std::string_view name) {
    if (name.empty()) {
        if (has_empty_name_) return false;
        has_empty_name_ = true;
        return true;
    }
    if (slots_.empty() || (count_ + 1) * 4 > slots_.size() * 3) grow();
    const auto hash = static_cast<std::uint32_t>(hash_name_bytes(name));
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        slot& s = slots_[i];
        if (s.data == nullptr) {
            s = {name.data(), hash, static_cast<std::uint32_t>(name.size())};
            ++count_;
            return true;
        }
        if (s.hash == hash && s.length == name.size() && std::memcmp(s.data, name.data(), name.size()) == 0)
            return false;
    }
}

// Doubles the slots (the load stays at most 3/4); the stored hashes place
// the names again without reading them.
void name_set::grow() {
    std::vector<slot> old;
    old.swap(slots_);
    slots_.resize(old.empty() ? first_capacity : old.size() * 2);
    const std::size_t mask = slots_.size() - 1;
    for (const slot& s : old) {
        if (s.data == nullptr) continue;
        std::size_t i = s.hash & mask;
        while (slots_[i].data != nullptr) i = (i + 1) & mask;
        slots_[i] = s;
    }
}

void name_set::clear() {
    has_empty_name_ = false;
    if (count_ == 0) return;
    count_ = 0;
    if (slots_.size() > first_capacity) {
        std::vector<slot>().swap(slots_);
    } else {
        slots_.assign(slots_.size(), slot{});
    }
}

}  // namespace modpeek
