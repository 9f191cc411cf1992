// EXTDEF and LEXTDEF: numbered external names with their type index. All
// external definitions (also CEXTDEF, COMDEF and LCOMDEF) share one numbering.
#include "driver/options.hpp"
#include "driver/walker.hpp"
#include "output/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/defs/tables.hpp"
#include "records/handlers.hpp"

namespace modpeek {

void handle_extdef() {
    const bool selected = option('x');
    if (selected) write_forced(record_header_line);
    std::string line(indent, ' ');
    while (body_left()) {
        check_table_room(extdef_table);
        store_definition(extdef_table, name_in_image(cursor.pos));
        line.resize(indent);
        append_decimal(line, extdef_table.count, 4);
        line += ": ";
        append_name(line, "Name ");
        append_index_ref(line, ", typedef ", typdef_table, selected);
        if (selected) force_flag = true;
        write_line(line);
    }
}

}  // namespace modpeek
