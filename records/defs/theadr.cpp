// THEADR, LHEADR and LIBNAM: records that hold nothing but names, one line per
// name. No later record refers to these names, so none is stored. THEADR's
// and LHEADR's name, and LIBNAM's names, are read into their value first
// (records/defs/names.hpp); the observers hear it, and the listing renders it
// where it is shown.
#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/data/data_state.hpp"
#include "records/defs/names.hpp"
#include "records/defs/tables.hpp"
#include "records/handlers.hpp"
#include "records/observer.hpp"

namespace modpeek {

header_value read_header_name() {
    header_value header;
    header.at = cursor.pos;
    header.name = name_at_cursor(name_bound::body);
    skip_bytes(1u + header.name.length);
    return header;
}

void read_library_names(library_names_record& record) {
    record.names.clear();
    while (body_left()) record.names.push_back(read_header_name());
}

namespace {

// The record's value of LIBNAM, its room kept from one record to the next.
library_names_record decoded_library_names;

// A module header: a header after a MODEND (or the first) begins a module.
void handle_module_header() {
    begin_module_header();
    const header_value header = read_header_name();
    notify([&](record_observer& o) { o.on_module_header(header); });
    if (!next_write_shown()) return;  // quiet mode builds no line that it would drop
    line_buffer line(indent, ' ');
    line += "Name ";
    append_name_text(line, header.name);
    write_line(line);
}

}  // namespace

// The module's name (translator header).
void handle_theadr(const record_context&) { handle_module_header(); }

// The library module's name (library module header).
void handle_lheadr(const record_context&) { handle_module_header(); }

// The names of a library's modules, back to back up to the end of the body.
void handle_libnam(const record_context&) {
    read_library_names(decoded_library_names);
    notify([&](record_observer& o) { o.on_library_names(decoded_library_names); });
    // Nothing is forced: quiet mode builds no line.
    if (!next_write_shown()) return;
    line_buffer line(indent, ' ');
    for (const header_value& n : decoded_library_names.names) {
        line.resize(indent);
        line += "Name ";
        append_name_text(line, n.name);
        write_line(line);
    }
}

}  // namespace modpeek
