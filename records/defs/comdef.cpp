// COMDEF and LCOMDEF: communal variables, each a numbered external with a type
// index, a data type (FAR or NEAR) and its size. Every communal also adds a
// typdef entry: the type index field that follows its name, read as a counted
// name, which shifts the numbering of later TYPDEF records.
// Each record is read into its value first (records/defs/externals.hpp); the
// observers hear it, and the listing renders it (quiet mode only where a line
// of it is brought out).
#include <cstdint>

#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/defs/externals.hpp"
#include "records/defs/tables.hpp"
#include "records/dump.hpp"
#include "records/handlers.hpp"
#include "records/presentation.hpp"
#include "records/record_types.hpp"

namespace modpeek {

namespace {

// A communal length: a first byte up to 0x80 is the value; 0x81, 0x84 and
// 0x88 bring a 2-, 3- or 4-byte value; any other first byte is the value.
std::uint32_t read_communal_length() {
    std::uint8_t first = read_byte();
    switch (first) {
        case 0x81: return read_word();
        case 0x84: return read_triple();
        case 0x88: return read_dword();
        default: return first;
    }
}

}  // namespace

void read_comdef_record(external_record& record, bool communal_publics) {
    record.start(external_form::comdef, communal_publics);
    while (body_left()) {
        external_value& e = record.externals.emplace_back();
        e.at = cursor.pos;
        e.name = name_at_cursor(name_bound::body);
        e.complete = false;
        if (table_full(extdef_table)) {
            record.full_table = &extdef_table;
            return;
        }
        e.number = define_name_at_cursor(extdef_table, name_to_define()).number;
        if (table_full(typdef_table)) {
            record.full_table = &typdef_table;
            return;
        }
        check_table_room(typdef_table);
        store_definition(typdef_table, name_to_define());
        e.type_entry = typdef_table.count;
        e.complete = true;
        e.type = read_index();
        e.data_type = read_byte();
        if (!e.known_data_type()) {
            // Without a known data type the rest of the record cannot be
            // parsed.
            record.unknown_data_type = true;
            return;
        }
        if (e.data_type == far_communal) e.elements = read_communal_length();
        e.length = read_communal_length();
    }
}

namespace {

// The record's value, its room kept from one record to the next.
external_record decoded_communals;

// The listing's lines of a COMDEF or LCOMDEF, and the rest of its body in hex
// after a communal of unknown data type.
void show_communals(const external_record& record, bool selected) {
    line_buffer line(indent, ' ');
    for (const external_value& e : record.externals) {
        if (!e.complete) break;
        start_external_line(line, e);
        append_index_name_among(line, ", typedef ", typdef_table, e.type_entry, e.type, selected);
        if (!e.known_data_type()) {
            write_line(line);
            dump_record_hex(0);
            break;
        }
        line += " Flags ";
        append_hex2(line, e.data_type);
        line += e.data_type == far_communal ? " (FAR)" : " (NEAR)";
        if (e.data_type == far_communal) {
            line += " Elements ";
            append_hex(line, e.elements, 4);
        }
        line += " Length ";
        append_hex(line, e.length, 4);
        if (selected) force_flag = true;
        write_line(line);
    }
}

}  // namespace

void handle_comdef(const record_context& record) {
    const bool selected = record.selected;
    if (selected) force_record_header();
    read_comdef_record(decoded_communals, record.type == 0xB0);
    decoded_communals.local = (record.type & 0xFEu) == omf::LCOMDEF;
    notify_external_record(decoded_communals);
    // Quiet mode builds no line that it would drop; the rest of a body that
    // cannot be parsed is consumed all the same.
    if (selected || next_write_shown()) {
        show_communals(decoded_communals, selected);
    } else if (decoded_communals.unknown_data_type) {
        dump_record_hex(0);
    }
    end_external_record(decoded_communals);
}

}  // namespace modpeek
