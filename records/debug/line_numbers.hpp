// LINNUM, LINSYM and LINSY32 as values: the record's head (LINNUM's base, or
// LINSYM's flags and symbol) and its line-number entries, read once by
// read_line_numbers. The entries are not copied: the value holds where they
// stand in the body, and entry(k) reads one of them, so that a large listing
// of line numbers is rendered straight from the file image.
#pragma once

#include <cstdint>

#include "input/cursor.hpp"
#include "records/publics/base_line.hpp"

namespace modpeek {

// One entry: a source line number and the code offset it starts at.
struct line_number_entry {
    std::uint16_t line = 0;
    std::uint32_t offset = 0;  // a word, or a dword in the 32-bit forms
};

struct line_number_record {
    bool symbol = false;    // LINSYM, LINSY32: the entries belong to a symbol, not a segment
    bool is_32bit = false;  // LINNUM's 0x95 and LINSY32: 4-byte offsets
    base_value base;        // LINNUM: the segment (and group or frame) of the code
    std::uint8_t flags = 0;          // LINSYM: bit 0 continued instance, bits 7-1 reserved
    std::uint16_t public_name = 0;   // LINSYM: the LNAMES index of the symbol
    image_pos entries_at = 0;        // the first entry's first byte in the file
    image_pos body_end = 0;          // the end of the record's body
    std::uint32_t entry_count = 0;   // entries, the last one cut where the body ends before it does

    static constexpr std::uint8_t continued_flag = 0x01;
    bool continued() const { return (flags & continued_flag) != 0; }
    std::uint8_t reserved_flags() const { return static_cast<std::uint8_t>(flags & ~continued_flag); }
    std::uint32_t entry_size() const { return is_32bit ? 6 : 4; }
    // The last entry runs past the body: its missing bytes read as 0.
    bool last_entry_cut() const { return entries_at + image_pos{entry_count} * entry_size() > body_end; }

    // Entry k (below entry_count), with any bytes past the body read as 0.
    line_number_entry entry(std::uint32_t k) const {
        const image_pos at = entries_at + image_pos{k} * entry_size();
        line_number_entry e;
        if (at + entry_size() <= body_end) {
            const std::uint8_t* p = file_image.data() + at;
            e.line = static_cast<std::uint16_t>(p[0] | (p[1] << 8u));
            e.offset = std::uint32_t{p[2]} | (std::uint32_t{p[3]} << 8u);
            if (is_32bit) e.offset |= (std::uint32_t{p[4]} << 16u) | (std::uint32_t{p[5]} << 24u);
            return e;
        }
        auto byte = [&](image_pos pos) -> std::uint32_t { return pos < body_end ? file_image[pos] : 0u; };
        e.line = static_cast<std::uint16_t>(byte(at) | (byte(at + 1) << 8u));
        e.offset = byte(at + 2) | (byte(at + 3) << 8u);
        if (is_32bit) e.offset |= (byte(at + 4) << 16u) | (byte(at + 5) << 24u);
        return e;
    }
};

// Reads the body at the cursor into `record`: LINNUM's base or LINSYM's
// flags and public name, then the place and number of the entries, whose
// bytes it passes over as a reading of them entry by entry would (a cut last
// entry leaves the cursor beyond the body).
void read_line_numbers(line_number_record& record, bool symbol, bool is_32bit);

}  // namespace modpeek
