// OVLDEF and ENDREC, overlay records of the early object format. OVLDEF names
// an overlay, gives its location and the overlays it is adjacent to or shares
// with, and fills the overlay table; ENDREC ends an overlay or a block.
// Nothing is forced: in quiet mode they show nothing.
#include <cstdint>
#include <string>

#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/defs/tables.hpp"
#include "records/handlers.hpp"

namespace modpeek {

namespace {

constexpr std::uint8_t adjacent = 0x01;
constexpr std::uint8_t shared = 0x02;

constexpr std::uint8_t end_of_overlay = 0;
constexpr std::uint8_t end_of_block = 1;

}  // namespace

void handle_ovldef(const record_context&) {
    line_buffer line(indent, ' ');
    // The overlay is in the table before its indexes are read, so that it can
    // name itself. Its name is taken as it lies in this record's body.
    check_table_room(overlay_table);
    store_definition(overlay_table, name_at_cursor(name_bound::body));
    append_name(line, "Name ");
    append_dword_hex(line, ", location ");
    write_line(line);
    line.resize(indent);

    std::uint8_t attributes = read_byte() & (adjacent | shared);
    if (attributes == 0) return;
    if (attributes == (adjacent | shared)) {
        append_index_ref(line, "Adjacent to ", overlay_table, false);
        append_index_ref(line, ", and shared with ", overlay_table, false);
    } else if (attributes == adjacent) {
        append_index_ref(line, "Adjacent to ", overlay_table, false);
    } else {
        append_index_ref(line, "Shared with ", overlay_table, false);
    }
    write_line(line);
}

void handle_endrec(const record_context&) {
    line_buffer line(indent, ' ');
    std::uint8_t end_type = read_byte();
    if (end_type == end_of_overlay) {
        line += "End of overlay";
    } else if (end_type == end_of_block) {
        line += "End of block";
    } else {
        fatal_exit("*** Illegal End Type.\n");
    }
    write_line(line);
}

}  // namespace modpeek
