// A set of names that stand in the file image (or in any other memory that
// outlives the set), for the checks that must tell whether a name came
// before: open addressing with linear probing over a flat array of slots
// (a name's address, length and hash), so that an insertion costs one probe
// in the common case, whatever the number of names, and no allocation per
// name. Its memory is the slots alone (16 bytes each, at least 4 slots for 3
// names), and clear gives back what a large set took, so that a file of many
// modules after a huge one costs no more than its names.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace modpeek {

// The hash of a name's bytes.
std::uint64_t hash_name_bytes(std::string_view name);

class name_set {
public:
    // Inserts the name; false when it was in the set already.
    bool insert(std::string_view name);
    void clear();
    std::size_t size() const { return count_ + (has_empty_name_ ? 1 : 0); }

private:
    struct slot {
        const char* data = nullptr;  // nullptr: an empty slot
        std::uint32_t hash = 0;      // the name's hash, low 32 bits
        std::uint32_t length = 0;
    };
    void grow();
    std::vector<slot> slots_;
    std::size_t count_ = 0;        // names in slots
    bool has_empty_name_ = false;  // the empty name, which needs no slot
};

}  // namespace modpeek
