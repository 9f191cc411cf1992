// OVLDEF and ENDREC, overlay records of the early object format. OVLDEF names
// an overlay, gives its location and the overlays it is adjacent to or shares
// with, and fills the overlay table; ENDREC ends an overlay or a block.
// Nothing is forced: in quiet mode they show nothing. Each record is read into
// its value first (records/debug/overlay_records.hpp); the observers hear it,
// and the listing renders it outside quiet mode.
#include <cstdint>

#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/debug/overlay_records.hpp"
#include "records/defs/tables.hpp"
#include "records/handlers.hpp"
#include "records/observer.hpp"

namespace modpeek {

void read_overlay_record(overlay_record& record) {
    record = overlay_record{};
    record.table_full = table_full(overlay_table);
    if (record.table_full) return;
    // The name as it lies in this record's body.
    const defined_entry d = define_name_at_cursor(overlay_table, name_at_cursor(name_bound::body));
    record.name = d.name;
    record.entry = d.number;
    record.location = read_dword();
    record.attributes = read_byte() & (overlay_record::adjacent | overlay_record::shared);
    if (record.is_adjacent()) record.adjacent_to = read_index();
    if (record.is_shared()) record.shared_with = read_index();
}

end_record read_end_record() { return {read_byte()}; }

namespace {

// The record's value, of fixed size, reused from one record to the next.
overlay_record decoded_overlay;

void show_overlay_record(const overlay_record& record) {
    line_buffer line(indent, ' ');
    line += "Name ";
    append_name_text(line, record.name);
    append_label_hex(line, ", location ", record.location, 8);
    write_line(line);
    line.resize(indent);
    if (record.attributes == 0) return;
    if (record.is_adjacent() && record.is_shared()) {
        append_index_name(line, "Adjacent to ", overlay_table, record.adjacent_to);
        append_index_name(line, ", and shared with ", overlay_table, record.shared_with);
    } else if (record.is_adjacent()) {
        append_index_name(line, "Adjacent to ", overlay_table, record.adjacent_to);
    } else {
        append_index_name(line, "Shared with ", overlay_table, record.shared_with);
    }
    write_line(line);
}

}  // namespace

void handle_ovldef(const record_context&) {
    overlay_record& r = decoded_overlay;
    read_overlay_record(r);
    if (r.table_full) check_table_room(overlay_table);
    if (observer_count != 0) {
        if (r.is_adjacent())
            notify([&](record_observer& o) { o.on_index(overlay_table, r.adjacent_to, zero_index::refused); });
        if (r.is_shared())
            notify([&](record_observer& o) { o.on_index(overlay_table, r.shared_with, zero_index::refused); });
        notify([&](record_observer& o) { o.on_overlay_record(r); });
    }
    // Nothing is forced: quiet mode builds no line.
    if (next_write_shown()) show_overlay_record(r);
}

void handle_endrec(const record_context&) {
    const end_record r = read_end_record();
    notify([&](record_observer& o) { o.on_end_record(r); });
    if (!r.known()) fatal_exit("*** Illegal End Type.\n");
    if (!next_write_shown()) return;
    line_buffer line(indent, ' ');
    line += r.end_type == end_record::end_of_overlay ? "End of overlay" : "End of block";
    write_line(line);
}

}  // namespace modpeek
