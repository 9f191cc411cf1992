// PUBDEF, PUBD32, LPUBDEF and LPUBD32 as values: the record's base and its
// publics, read once by read_public_record; the listing, the cross-reference
// lines of option z and the observers take them from the value.
#pragma once

#include <cstdint>
#include <vector>

#include "input/cursor.hpp"
#include "output/line_buffer.hpp"
#include "records/publics/base_line.hpp"

namespace modpeek {

// One public: its counted name, its offset in the base segment and its type
// index.
struct public_value {
    image_pos at = 0;          // its name's length byte in the file
    name_ref name;             // cut at the end of the record's body, as the listing shows it
    std::uint32_t offset = 0;  // a word, or a dword in the 32-bit forms
    std::uint16_t type = 0;
    // The 32-bit forms: the type index took two bytes (its first byte, which
    // the listing shows as the top of a 40-bit value, has bit 7 set).
    bool long_type = false;
    std::uint8_t type_first_byte() const {
        return long_type ? static_cast<std::uint8_t>(0x80u | (type >> 8u)) : static_cast<std::uint8_t>(type);
    }
};

// A whole record: its base and its publics, in the record's order.
struct public_record {
    bool local = false;  // LPUBDEF, LPUBD32: not for a library's dictionary
    bool is_32bit = false;
    base_value base;
    std::vector<public_value> publics;
};

// Reads the body at the cursor into `record`, whose list of publics is
// cleared first (its room is kept for the next record). The fields are read
// as far as the body goes: a public whose fields run past it reads 0 for the
// missing bytes, and the cursor stands beyond the body.
void read_public_record(public_record& record, bool is_32bit, bool local);

// The listing's lines of the record; `selected`: the record is shown whole in
// quiet mode (its header line and lines forced). With a `names` line, the
// base group's name (or a blank column without one) goes there instead of on
// the base line, and a record with a group or segment writes, for each
// public, the names line with " P " and the public's name (forced) in place
// of the base line and of the public's name: the lines of option z.
void show_public_record(const public_record& record, bool selected, line_buffer* names = nullptr);

}  // namespace modpeek
