// TYPDEF as a value: the type's name (or none, which keeps the pre-filled
// name), its entry in the typdef table and its leaves with their operands,
// read once by read_typdef_record, which defines the entry as it reads. The
// listing and the observers take them from the value.
#pragma once

#include <cstdint>
#include <vector>

#include "input/cursor.hpp"

namespace modpeek {

// What follows a leaf byte.
enum class typdef_operand : std::uint8_t {
    none,        // no operand
    byte,        // a byte
    word,        // a word
    triple,      // three bytes
    dword,       // a dword
    name,        // a counted name
    type_index,  // an OMF type index into the typdef table
    not_a_leaf,  // the byte is no leaf of the scheme
};

// One leaf and its operand.
struct typdef_leaf {
    std::uint8_t leaf = 0;
    typdef_operand operand = typdef_operand::none;
    // The operand ran past the end of the body: it is not read, and the leaf
    // list ends with this leaf.
    bool cut = false;
    std::uint32_t value = 0;  // a number, or the type index
    name_ref name;            // a name operand
};

struct typdef_record {
    // The table had no room for the type: nothing else was read, and the
    // listing ends with its full-table message.
    bool table_full = false;
    bool named = false;        // a name of its own, shown on a line of its own
    name_ref name;             // the name as the listing shows it, cut at the end of the body
    std::uint16_t entry = 0;   // its place in the typdef table, from 1 (the listing shows entry - 1)
    std::uint8_t leading = 0;  // the byte before the leaves, not shown
    image_pos leaves_at = 0;   // the first leaf's byte in the file
    std::vector<typdef_leaf> leaves;
};

// Reads the body at the cursor into `record` (its leaves cleared first, their
// room kept) and defines the type in the typdef table; the cursor is left
// where the leaves end.
void read_typdef_record(typdef_record& record);

}  // namespace modpeek
