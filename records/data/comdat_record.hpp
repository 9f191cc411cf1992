// COMDAT and COMDA32 as values: the header fields before the data, read once
// by read_comdat_header; the listing and the observers take them from the
// value. The data after them stays in the body: enumerated bytes, which the
// listing dumps in hex, or iterated blocks, which read_iterated_data reads.
#pragma once

#include <cstdint>

#include "input/cursor.hpp"
#include "records/publics/base_line.hpp"

namespace modpeek {

// The fields of a COMDAT before its data, in the record's order.
struct comdat_header {
    std::uint8_t flags = 0;       // continued (bit 0), iterated (1), local (2), data in code segment (3)
    std::uint8_t attributes = 0;  // selection criterion (bits 7-4), allocation type (3-0)
    std::uint8_t align = 0;       // 0: the SEGDEF's alignment, else as SEGDEF's alignment codes
    std::uint32_t offset = 0;     // of the data in the COMDAT's instance; a dword in COMDA32
    std::uint16_t type = 0;       // its type index
    base_value base;              // the public base: only for an explicit allocation (type 0)
    std::uint16_t public_name = 0;  // the LNAMES index of its symbol
    image_pos data_at = 0;        // its data's first byte in the file

    static constexpr std::uint8_t continued_flag = 0x01;
    static constexpr std::uint8_t iterated_flag = 0x02;
    static constexpr std::uint8_t local_flag = 0x04;
    static constexpr std::uint8_t code_segment_flag = 0x08;
    bool continued() const { return (flags & continued_flag) != 0; }
    bool iterated() const { return (flags & iterated_flag) != 0; }
    bool local() const { return (flags & local_flag) != 0; }
    bool code_segment() const { return (flags & code_segment_flag) != 0; }
    unsigned selection() const { return attributes >> 4u; }
    unsigned allocation() const { return attributes & 0x0Fu; }
    bool explicit_allocation() const { return allocation() == 0; }
};

// Reads the header fields at the cursor into `header`, as far as the body
// goes (missing bytes read as 0), and leaves the cursor at the data.
void read_comdat_header(comdat_header& header, bool is_32bit);

}  // namespace modpeek
