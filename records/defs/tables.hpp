// Definition tables: they turn the OMF indexes of later records back into the
// names that earlier records defined. Entries refer to counted names where
// they stand (in the file image, among the pre-filled type names, or the one
// shared empty name); names are never copied. A zero entry reads as the empty
// name.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/line_buffer.hpp"
#include <string_view>

namespace modpeek {

// Length byte of a referenced name (0 for a reference with no bytes).
inline std::uint8_t name_length(name_ref name) { return name.length; }

// Number of a referenced name's characters that append_name_text shows: those
// before the first NUL byte, and none beyond the block that holds the name.
inline std::size_t name_text_size(name_ref name) { return name.shown; }

// Appends a referenced name's characters: up to the first NUL byte, and never
// beyond the block that holds the name.
inline void append_name_text(line_buffer& line, name_ref name) {
    if (name.shown > 0) append_file_text(line, name.bytes + 1, name.shown);
}

// An OMF index names at most 0x7FFF entries; the tables have room for all of
// them, but a run without --keep-going stops at 1024.
inline constexpr std::size_t table_capacity = 0x8000;
inline constexpr std::uint16_t standard_table_limit = 1024;

// One definition table: entry k belongs to OMF index k + 1; `count` entries
// are defined. Counts only grow during a walk, across the modules of an object
// file; reset_module_state clears them.
// The entries stand in an array of their own, apart from the counts: the
// tables' counts share a page, and a module with few definitions touches one
// page of entries for each table it uses.
using definition_entries = std::array<name_ref, table_capacity>;
struct definition_table {
    definition_entries& entries;
    std::uint16_t count = 0;
    // The count when the current module began: --check numbers a module's
    // own definitions from there (the listing numbers them across the file).
    std::uint16_t module_start = 0;
};

// Names of LNAMES and LLNAMES (filled by LNAMES, read by SEGDEF, GRPDEF,
// CEXTDEF, NBKPAT, COMDAT and LINSYM).
inline definition_entries namdef_entries;
inline definition_table namdef{namdef_entries};
inline std::uint16_t& i_namdef = namdef.count;
// Segment names (SEGDEF), group names (GRPDEF), type names (pre-filled, then
// TYPDEF and the communals of COMDEF), external names (EXTDEF, LEXTDEF,
// CEXTDEF, COMDEF, LCOMDEF), block names (BLKDEF) and overlay names (OVLDEF).
inline definition_entries segdef_entries;
inline definition_entries grpdef_entries;
inline definition_entries typdef_entries;
inline definition_entries extdef_entries;
inline definition_entries block_entries;
inline definition_entries overlay_entries;
inline definition_table segdef_table{segdef_entries};
inline definition_table grpdef_table{grpdef_entries};
inline definition_table typdef_table{typdef_entries};
inline definition_table extdef_table{extdef_entries};
inline definition_table block_table{block_entries};
inline definition_table overlay_table{overlay_entries};

// A segment as its SEGDEF defines it, at the place of its name in the segdef
// table (the listing's segment index - 1). Written by SEGDEF, its group by
// GRPDEF; read by the group-frame warning, --check and the views.
struct segment_value {
    std::uint8_t acbp = 0;             // alignment (bits 7-5), combination (4-2), B (1), P (0)
    bool record_32bit = false;         // defined by a SEGD32
    std::uint16_t frame_number = 0;    // an absolute segment's frame
    std::uint8_t frame_offset = 0;
    std::uint8_t ltl_data = 0;         // a load-time locatable segment's fields
    std::uint16_t ltl_max_length = 0;
    std::uint16_t ltl_group_offset = 0;
    std::uint32_t length_field = 0;
    std::uint16_t name = 0;            // LNAMES indexes of its names
    std::uint16_t class_name = 0;
    std::uint16_t overlay = 0;
    std::uint16_t group = 0;           // grpdef table place + 1 of the first group that names it, 0: none
    bool fields_cut = false;           // its fields did not fill the record's body exactly
    // Its number in the segdef table, which runs on across the file's
    // modules: the table's count once it is stored (with the table full, that
    // of the last segment stored).
    std::uint16_t index = 0;
    unsigned alignment() const { return acbp >> 5u; }  // 0: absolute
    unsigned combination() const { return (acbp >> 2u) & 7u; }
    bool big() const { return (acbp & 0x02u) != 0; }
    bool use32() const { return (acbp & 0x01u) != 0; }
    // The segment's length: with the B bit 64K, or 4G in SEGD32.
    std::uint64_t length() const {
        if (!big()) return length_field;
        return record_32bit ? std::uint64_t{0x100000000} : std::uint64_t{0x10000};
    }
};
inline std::array<segment_value, table_capacity> segments{};

// A SEGDEF or SEGD32 as read: the segment, its place in the segdef table, and
// whether the table had room for it (with none, its names are left unread and
// the listing ends with the full-table message after the attributes' line).
struct segdef_record {
    segment_value segment;
    std::uint16_t slot = 0;
    bool table_full = false;
};

// Reads the body at the cursor into `record` and, where the table has room,
// defines the segment's name in the segdef table and stores the segment in
// `segments`.
void read_segdef_record(segdef_record& record, bool is_32bit);

// A component of a GRPDEF: its descriptor byte and its indexes (a segment,
// an external, or the early form's segment, class and overlay names).
struct group_component {
    std::uint8_t descriptor = 0;
    std::uint16_t index = 0;
    std::uint16_t class_name = 0;  // the early form 0xFD: class and overlay names
    std::uint16_t overlay = 0;
};

// A GRPDEF as read: the group's name, its place in the grpdef table, and its
// components, the last of which may be one the listing cannot show (its
// descriptor is that of a load-time locatable or absolute form, or none
// known), which ends the reading and, after the lines before, the run.
struct grpdef_record {
    std::uint16_t name = 0;
    std::uint16_t slot = 0;
    bool table_full = false;  // no room for the group: its components are left unread
    std::vector<group_component> components;
    enum class stop : std::uint8_t { none, load_time_form, unknown } stopped = stop::none;
};

// Reads the body at the cursor into `record` (its components cleared first,
// their room kept), defining the group in the grpdef table and in `groups`,
// and giving each member segment of the module its group.
void read_grpdef_record(grpdef_record& record);

// A group as its GRPDEF defines it, at the place of its name in the grpdef
// table: its name's LNAMES index and the number of segments it names.
struct group_value {
    std::uint16_t name = 0;
    std::uint16_t members = 0;
};
inline std::array<group_value, table_capacity> groups{};

// A new module begins: its own definitions are numbered, as the format
// numbers them, from the tables' counts on (the listing numbers them across
// the file).
void start_module_numbering();

// The place in the segdef table of the module's segment `index` (from 1), as
// the format numbers a module's segments.
inline std::size_t module_segment_slot(std::uint16_t index) {
    return std::size_t{segdef_table.module_start} + index - 1u;
}

// Sets every count to 0 and every entry to the empty name.
void init_definition_tables();

// The pre-filled name of type entry k (index k + 1): the first two characters
// of k in "%02X" form. An unnamed TYPDEF, and nothing else, takes it.
name_ref prefilled_type_name(std::uint16_t k);

// Ends the run with the table's full-table message when it has no room left.
void check_table_room(const definition_table& table);

// True when the table has no room left: check_table_room would end the run.
bool table_full(const definition_table& table);

// A counted name at the cursor defined in a table: its number there and the
// name as the record's body holds it.
struct defined_entry {
    std::uint16_t number;
    name_ref name;
};

// Defines the counted name at the cursor in `table`, which has room (see
// table_full), storing `stored` (the name as the definition keeps it), and
// reads the name.
defined_entry define_name_at_cursor(definition_table& table, name_ref stored);

// The counted name at the cursor as a definition stores it, without reading
// it: reaching to the end of the file image, as the listing rules take it
// (a run that meets a name cut off by its record's end stops at that record);
// under --keep-going cut at the end of the record's body, so that the walk
// that goes on never shows a checksum and the next record's header bytes as
// this name wherever it is referenced.
name_ref name_to_define();

// Stores a reference at entry `count` and adds 1 to the count. The caller has
// checked for room.
void store_definition(definition_table& table, name_ref name);

// The name that index designates in the table (1-based); the empty name for 0
// or an index above the count.
name_ref table_name(const definition_table& table, std::uint16_t index);

// Reads a counted name at the cursor, appends label and the name's characters
// (up to a NUL byte) and returns the length byte. Consumes 1 + length bytes.
std::uint8_t append_name(line_buffer& line, std::string_view label);

// Whether an index field may be 0, "none" (read by the checks of --check):
// refused, allowed, or refused in a field that linkers ignore.
enum class zero_index : std::uint8_t { refused, allowed, ignored_field };

// Reads an index and appends label and the entry's name (nothing at all for
// index 0 or an empty name), or the label and the index in hex when it is
// above the count. Wraps the line at 78 columns first, writing the part before
// the wrap with the force flag set to `force`. Returns the index. Under
// --check the index is checked against the module's definitions; `zero` says
// whether the field may be 0.
std::uint16_t append_index_ref(line_buffer& line, std::string_view label, const definition_table& table,
                               bool force, zero_index zero = zero_index::refused);

// Appends label and the name of the entry that `index` names, as
// append_index_ref does for an index it has read.
void append_index_name(line_buffer& line, std::string_view label, const definition_table& table,
                       std::uint16_t index, bool force = false);

// As append_index_name, with the table as it stood when it held its first
// `count` entries (a record that defines entries of the table it refers to
// is rendered after it was read).
void append_index_name_among(line_buffer& line, std::string_view label, const definition_table& table,
                             std::uint16_t count, std::uint16_t index, bool force);

}  // namespace modpeek
