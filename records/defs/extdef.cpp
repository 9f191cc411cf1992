// EXTDEF, LEXTDEF and CEXTDEF: numbered external names with their type index.
// EXTDEF and LEXTDEF carry each name as a counted name; CEXTDEF (the externals
// of COMDAT records) names it by an index into `namdef`. All external
// definitions (also COMDEF and LCOMDEF) share one numbering.
// Each record is read into its value first (records/defs/externals.hpp); the
// observers hear it, and the listing renders it (quiet mode only where a line
// of it is brought out).
#include <string_view>

#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/defs/externals.hpp"
#include "records/defs/tables.hpp"
#include "records/handlers.hpp"
#include "records/observer.hpp"
#include "records/presentation.hpp"
#include "records/record_types.hpp"

namespace modpeek {

void read_extdef_record(external_record& record) {
    record.start(external_form::extdef, false);
    while (body_left()) {
        if (table_full(extdef_table)) {
            record.full_table = &extdef_table;
            return;
        }
        external_value& e = record.externals.emplace_back();
        e.at = cursor.pos;
        const defined_entry d = define_name_at_cursor(extdef_table, name_to_define());
        e.number = d.number;
        e.name = d.name;
        e.type = read_index();
    }
}

void read_cextdef_record(external_record& record) {
    record.start(external_form::cextdef, false);
    while (body_left()) {
        if (table_full(extdef_table)) {
            record.full_table = &extdef_table;
            return;
        }
        check_table_room(extdef_table);
        external_value& e = record.externals.emplace_back();
        e.at = cursor.pos;
        e.name_index = read_index();
        if (e.name_index > i_namdef) {
            e.complete = false;
            record.name_index_undefined = true;
            return;
        }
        // Index 0 names nothing: the external gets the empty name.
        e.name = table_name(namdef, e.name_index);
        store_definition(extdef_table, e.name);
        e.number = extdef_table.count;
        e.type = read_index();
    }
}

namespace {

// The record's value, its room kept from one record to the next.
external_record decoded_externals;

// Appends the name right-aligned in a field as wide as its length byte: all
// of its characters, or those before a NUL byte with spaces on their left.
// The field is counted in the name's bytes, not in what a terminal is sent
// for them (a byte above 0x7F can become two UTF-8 bytes).
void append_name_in_field(line_buffer& line, name_ref name) {
    std::size_t width = name_length(name);
    std::size_t shown = name_text_size(name);
    if (shown < width) line.append(width - shown, ' ');
    append_name_text(line, name);
}

// The listing's lines of an EXTDEF, LEXTDEF or CEXTDEF.
void show_external_record(const external_record& record, bool selected) {
    line_buffer line(indent, ' ');
    for (const external_value& e : record.externals) {
        if (!e.complete) break;
        if (record.form == external_form::cextdef) {
            line.resize(indent);
            append_decimal(line, e.number, 4);
            line += ": Name ";
            append_name_in_field(line, e.name);
        } else {
            start_external_line(line, e);
        }
        append_index_name(line, ", typedef ", typdef_table, e.type, selected);
        if (selected) force_flag = true;
        write_line(line);
    }
}

void handle_external_record(const external_record& record, bool selected) {
    notify_external_record(record);
    // Quiet mode builds no line that it would drop.
    if (selected || next_write_shown()) show_external_record(record, selected);
    end_external_record(record);
}

}  // namespace

void start_external_line(line_buffer& line, const external_value& external) {
    line.resize(indent);
    append_decimal(line, external.number, 4);
    line += ": Name ";
    append_name_text(line, external.name);
}

void notify_external_record(const external_record& record) {
    if (observer_count == 0) return;
    for (const external_value& e : record.externals) {
        if (record.communal_publics) notify_public(e.name, public_kind::communal);
        if (record.form == external_form::cextdef)
            notify([&](record_observer& o) { o.on_index(namdef, e.name_index, zero_index::refused); });
        if (e.complete) notify([&](record_observer& o) { o.on_index(typdef_table, e.type, zero_index::refused); });
    }
    notify([&](record_observer& o) { o.on_external_record(record); });
}

void end_external_record(const external_record& record) {
    if (record.full_table != nullptr) check_table_room(*record.full_table);
    if (record.name_index_undefined) fatal_exit("Fatal error: CEXTDEF index exceeds i_namdef\n");
}

void handle_extdef(const record_context& record) {
    if (record.selected) force_record_header();
    read_extdef_record(decoded_externals);
    decoded_externals.local = (record.type & 0xFEu) == omf::LEXTDEF;
    handle_external_record(decoded_externals, record.selected);
}

void handle_cextdef(const record_context& record) {
    if (record.selected) force_record_header();
    read_cextdef_record(decoded_externals);
    handle_external_record(decoded_externals, record.selected);
}

}  // namespace modpeek
