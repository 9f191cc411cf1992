// LNAMES and LLNAMES: numbered names that fill `namdef`. Local names share the
// table and its numbering with ordinary ones.
#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/defs/tables.hpp"
#include "records/handlers.hpp"
#include "records/presentation.hpp"

namespace modpeek {

void handle_lnames(const record_context& record) {
    const bool selected = record.selected;
    if (selected) force_record_header();
    line_buffer line(indent, ' ');
    while (body_left()) {
        check_table_room(namdef);
        store_definition(namdef, name_to_define());
        if (selected) force_flag = true;
        line.resize(indent);
        append_decimal(line, i_namdef, 4);
        line += ": ";
        append_name(line, "Name ");
        write_line(line);
    }
}

}  // namespace modpeek
