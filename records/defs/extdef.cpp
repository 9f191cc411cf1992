// EXTDEF, LEXTDEF and CEXTDEF: numbered external names with their type index.
// EXTDEF and LEXTDEF carry each name as a counted name; CEXTDEF (the externals
// of COMDAT records) names it by an index into `namdef`. All external
// definitions (also COMDEF and LCOMDEF) share one numbering.
#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/observer.hpp"
#include "records/check/check.hpp"
#include "records/defs/tables.hpp"
#include "records/handlers.hpp"
#include "records/presentation.hpp"

namespace modpeek {

namespace {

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

}  // namespace

void start_external_line(line_buffer& line) {
    check_table_room(extdef_table);
    store_definition(extdef_table, name_to_define());
    line.resize(indent);
    append_decimal(line, extdef_table.count, 4);
    line += ": ";
    append_name(line, "Name ");
}

void handle_extdef(const record_context& record) {
    const bool selected = record.selected;
    if (selected) force_record_header();
    line_buffer line(indent, ' ');
    while (body_left()) {
        start_external_line(line);
        append_index_ref(line, ", typedef ", typdef_table, selected);
        if (selected) force_flag = true;
        write_line(line);
    }
}

void handle_cextdef(const record_context& record) {
    const bool selected = record.selected;
    if (selected) force_record_header();
    line_buffer line(indent, ' ');
    while (body_left()) {
        check_table_room(extdef_table);
        std::uint16_t index = read_index();
        notify([&](record_observer& o) { o.on_index(namdef, index, zero_index::refused); });
        if (index > i_namdef) fatal_exit("Fatal error: CEXTDEF index exceeds i_namdef\n");
        // Index 0 names nothing: the external gets the empty name.
        name_ref name = table_name(namdef, index);
        store_definition(extdef_table, name);
        line.resize(indent);
        append_decimal(line, extdef_table.count, 4);
        line += ": Name ";
        append_name_in_field(line, name);
        append_index_ref(line, ", typedef ", typdef_table, selected);
        if (selected) force_flag = true;
        write_line(line);
    }
}

}  // namespace modpeek
