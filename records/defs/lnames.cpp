// LNAMES and LLNAMES: numbered names that fill `namdef`. Local names share the
// table and its numbering with ordinary ones. The record is read into its
// value first (records/defs/names.hpp); the observers hear it, and the
// listing renders it (quiet mode only where a line of it is brought out).
#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/defs/names.hpp"
#include "records/defs/tables.hpp"
#include "records/handlers.hpp"
#include "records/observer.hpp"
#include "records/presentation.hpp"

namespace modpeek {

void read_names_record(names_record& record) {
    record.names.clear();
    record.full_table = nullptr;
    while (body_left()) {
        if (table_full(namdef)) {
            record.full_table = &namdef;
            return;
        }
        defined_name& n = record.names.emplace_back();
        n.at = cursor.pos;
        const defined_entry d = define_name_at_cursor(namdef, name_to_define());
        n.number = d.number;
        n.name = d.name;
    }
}

namespace {

// The record's value, its room kept from one record to the next.
names_record decoded_names;

void show_names_record(const names_record& record, bool selected) {
    line_buffer line(indent, ' ');
    for (const defined_name& n : record.names) {
        if (selected) force_flag = true;
        line.resize(indent);
        append_decimal(line, n.number, 4);
        line += ": Name ";
        append_name_text(line, n.name);
        write_line(line);
    }
}

}  // namespace

void handle_lnames(const record_context& record) {
    const bool selected = record.selected;
    if (selected) force_record_header();
    read_names_record(decoded_names);
    notify([&](record_observer& o) { o.on_names_record(decoded_names); });
    // Quiet mode builds no line that it would drop.
    if (selected || next_write_shown()) show_names_record(decoded_names, selected);
    if (decoded_names.full_table != nullptr) check_table_room(*decoded_names.full_table);
}

}  // namespace modpeek
