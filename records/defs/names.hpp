// THEADR, LHEADR, LNAMES and LLNAMES as values: the module's (or a source
// file's) name, and the numbered names that fill `namdef`. The listing and the
// observers take them from the value.
#pragma once

#include <cstdint>
#include <vector>

#include "input/cursor.hpp"

namespace modpeek {

struct definition_table;

// THEADR, LHEADR: the name of the module, or of a source file within one.
struct header_value {
    image_pos at = 0;  // its length byte in the file
    name_ref name;     // cut at the end of the record's body, as the listing shows it
};

// Reads the counted name at the cursor; the rest of the body, which the
// format does not have, is left unread.
header_value read_header_name();

// LIBNAM: the names of a library's modules, back to back up to the end of
// the body, each as THEADR's.
struct library_names_record {
    std::vector<header_value> names;
};

// Reads the body at the cursor into `record` (its list cleared first, its
// room kept).
void read_library_names(library_names_record& record);

// One name of LNAMES or LLNAMES: where it stands, its name and its index in
// `namdef` (the listing's "%4u: ").
struct defined_name {
    image_pos at = 0;
    name_ref name;  // cut at the end of the record's body, as the listing shows it
    std::uint16_t number = 0;
};

// A whole LNAMES or LLNAMES: its names in the record's order, and the table
// that had no room for the next name (the listing ends with its full-table
// message after the names before).
struct names_record {
    std::vector<defined_name> names;
    const definition_table* full_table = nullptr;
};

// Reads the body at the cursor into `record` (its list cleared first, its
// room kept), defining each name in `namdef` as it is read; a full table
// stops the reading there.
void read_names_record(names_record& record);

}  // namespace modpeek
