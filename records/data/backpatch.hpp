// BAKPAT, NBKPAT and NBKPA32 as values: the place patched (a segment, or the
// data of a named COMDAT), the location type, and the offset/value pairs,
// read once by read_backpatch_record. The pairs are not copied: the value
// holds where they stand in the body, and pair(k) reads one.
#pragma once

#include <cstdint>

#include "input/cursor.hpp"

namespace modpeek {

// One back-patch: the value to add at an offset.
struct backpatch_pair {
    std::uint32_t offset = 0;
    std::uint32_t value = 0;
};

struct backpatch_record {
    bool named = false;     // NBKPAT, NBKPA32: in the data of the COMDAT that public_name names
    bool is_32bit = false;  // the 32-bit forms: 4-byte pair fields, whatever the location type says
    std::uint16_t segment = 0;      // BAKPAT: the segment index
    std::uint16_t public_name = 0;  // NBKPAT: the LNAMES index of the COMDAT's symbol
    std::uint8_t location = 0;      // 0: 8-bit byte, 1: 16-bit offset, 2: 32-bit offset
    image_pos pairs_at = 0;         // the first pair's first byte in the file
    std::uint32_t pair_count = 0;   // whole pairs
    // The bytes after the last whole pair, which do not make a pair: the
    // cursor stands at them, and the listing shows them in a hex dump, which
    // reads them.
    std::uint32_t rest_size = 0;

    std::uint32_t field_size() const { return is_32bit ? 4 : 2; }
    backpatch_pair pair(std::uint32_t k) const {
        const std::uint8_t* p = file_image.data() + pairs_at + std::size_t{k} * 2u * field_size();
        auto field = [&](const std::uint8_t* f) {
            std::uint32_t v = std::uint32_t{f[0]} | (std::uint32_t{f[1]} << 8u);
            if (is_32bit) v |= (std::uint32_t{f[2]} << 16u) | (std::uint32_t{f[3]} << 24u);
            return v;
        };
        return {field(p), field(p + field_size())};
    }
};

// Reads the body at the cursor into `record`: BAKPAT's segment index and
// location type, or NBKPAT's location type and public name, then the place
// and number of the whole pairs, which it passes over; the cursor is left at
// the bytes after them.
void read_backpatch_record(backpatch_record& record, bool named, bool is_32bit);

}  // namespace modpeek
