// EXTDEF, LEXTDEF, CEXTDEF, COMDEF and LCOMDEF as values: the externals a
// record defines, each numbered in the module's extdef table as it is read
// (all five share one numbering), with its type index and, for a communal,
// its data type and length. The listing and the observers take them from the
// value.
#pragma once

#include <cstdint>
#include <vector>

#include "input/cursor.hpp"
#include "output/line_buffer.hpp"

namespace modpeek {

struct definition_table;

// The data types of a communal.
inline constexpr std::uint8_t far_communal = 0x61;   // number of elements, element size
inline constexpr std::uint8_t near_communal = 0x62;  // size

// One external or communal.
struct external_value {
    image_pos at = 0;              // its first byte in the file: its name's length byte, or CEXTDEF's index
    name_ref name;                 // as the listing shows it: the counted name cut at the end of the
                                   // record's body, or CEXTDEF's LNAMES name
    std::uint16_t name_index = 0;  // CEXTDEF: the LNAMES index of its name
    std::uint16_t number = 0;      // its place in the extdef table, from 1 (the listing's "%4u: ")
    std::uint16_t type = 0;        // its type index
    // A communal: the typdef entry it adds (the typdef table's count after
    // it, under which its type index is shown), its data type, and its
    // number of elements (FAR) and length. A data type other than FAR or
    // NEAR leaves the rest of the record unread.
    std::uint16_t type_entry = 0;
    std::uint8_t data_type = 0;
    std::uint32_t elements = 0;
    std::uint32_t length = 0;
    // False only for the last external of a record that a fatal error ends:
    // it holds what was read before the error (a COMDEF's name, a CEXTDEF's
    // index) and is not listed.
    bool complete = true;
    bool known_data_type() const { return data_type == far_communal || data_type == near_communal; }
};

// The kinds of external record.
enum class external_form : std::uint8_t { extdef, cextdef, comdef };

// A whole record: its externals in the record's order, and what ended it
// early.
struct external_record {
    external_form form = external_form::extdef;
    bool communal_publics = false;  // COMDEF (not LCOMDEF): its communals may be in a library's dictionary
    bool local = false;             // LEXTDEF, LEXTD32, LCOMDEF: of this module alone (set by the handler)
    std::vector<external_value> externals;
    // A table that had no room for the next definition (the extdef table, or
    // the typdef table for a communal): the listing ends with its full-table
    // message after the externals before.
    const definition_table* full_table = nullptr;
    // CEXTDEF: the last external's index names no LNAMES name: the listing
    // ends with a fatal error.
    bool name_index_undefined = false;
    // COMDEF: the last communal's data type is unknown: its line is followed
    // by the rest of the body in hex.
    bool unknown_data_type = false;

    // Empties the value for a new record, its room kept.
    void start(external_form kind, bool publics) {
        form = kind;
        communal_publics = publics;
        local = false;
        externals.clear();
        full_table = nullptr;
        name_index_undefined = false;
        unknown_data_type = false;
    }
};

// Reads the body at the cursor into `record` (its list cleared first, its room
// kept), defining each external in the extdef table, and each communal's
// type entry in the typdef table, as it is read. A table with no room, or a
// CEXTDEF index beyond the LNAMES names, stops the reading there (see
// external_record); under --keep-going a table grows past 1024 entries.
void read_extdef_record(external_record& record);
void read_cextdef_record(external_record& record);
void read_comdef_record(external_record& record, bool communal_publics);

// Shared by the handlers of the external records. start_external_line cuts
// the line back to the indent and starts an EXTDEF's, LEXTDEF's or communal's
// line: its number ("%4u: ") and "Name " with its name.
// notify_external_record tells the observers of the record's publics and
// indexes, in the record's order; end_external_record ends the run where a
// fatal error stopped the reading, after the lines before it.
void start_external_line(line_buffer& line, const external_value& external);
void notify_external_record(const external_record& record);
void end_external_record(const external_record& record);

}  // namespace modpeek
