// LOCSYM, BLKDEF, BLKEND and DEBSYM as values, read once by
// read_symbols_record and read_block_record; the listing and the observers
// take them from the value.
#pragma once

#include <cstdint>
#include <vector>

#include "input/cursor.hpp"
#include "records/publics/base_line.hpp"

namespace modpeek {

// A symbol entry of LOCSYM or DEBSYM: its name, offset and type index.
struct debug_symbol {
    image_pos at = 0;  // its name's length byte in the file
    name_ref name;     // cut at the end of the record's body, as the listing shows it
    std::uint16_t offset = 0;
    std::uint16_t type = 0;
};

// LOCSYM: local symbols of a base. DEBSYM: symbols whose frame is a base, an
// external or a block, as its frame information says.
struct symbols_record {
    bool debsym = false;
    std::uint8_t frame_info = 0;  // DEBSYM: kind of symbol (bits 7-6), frame method (bits 2-0)
    base_value base;              // LOCSYM, and DEBSYM's frame method 0
    std::uint16_t frame_index = 0;  // DEBSYM: the external (method 1) or block (method 2) index
    // DEBSYM: a frame method other than 0 to 2: nothing more is read, and the
    // run ends.
    bool illegal_frame = false;
    std::vector<debug_symbol> symbols;

    static constexpr unsigned frame_base = 0;
    static constexpr unsigned frame_external = 1;
    static constexpr unsigned frame_block = 2;
    unsigned symbol_kind() const { return frame_info >> 6u; }
    unsigned frame_method() const { return frame_info & 7u; }
};

// Reads the body at the cursor into `record` (its symbols cleared first,
// their room kept).
void read_symbols_record(symbols_record& record, bool debsym);

// BLKDEF: a block (such as a procedure), numbered in the block table.
struct block_record {
    base_value base;
    // The block table had no room: nothing after the base was read, and the
    // listing ends with its full-table message after the base's line.
    bool table_full = false;
    name_ref name;            // cut at the end of the record's body
    std::uint16_t entry = 0;  // its place in the block table, from 1
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
    std::uint8_t procedure = 0;  // type in bits 7-5; bit 5 set: the rest is not decoded but dumped
    std::uint16_t return_offset = 0;  // a near or far procedure's return address offset from BP
    bool has_type = false;            // a named, decoded block carries a type index
    std::uint16_t type = 0;

    static constexpr std::uint8_t procedure_undecoded = 0x20;
    static constexpr unsigned not_a_procedure = 0;  // 000
    static constexpr unsigned near_procedure = 4;   // 100
    static constexpr unsigned far_procedure = 6;    // 110
    bool undecoded() const { return (procedure & procedure_undecoded) != 0; }
    unsigned procedure_type() const { return procedure >> 5u; }
};

// Reads the body at the cursor into `record`, defining the block in the block
// table; an undecoded procedure leaves the cursor at the bytes after its
// procedure byte, which the listing dumps in hex.
void read_block_record(block_record& record);

}  // namespace modpeek
