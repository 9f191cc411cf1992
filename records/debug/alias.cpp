// ALIAS: pairs of an alias name and its substitute name, each name on a line
// of its own. Nothing is forced: in quiet mode an ALIAS shows nothing.
#include <string>

#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/defs/tables.hpp"
#include "records/handlers.hpp"
#include "records/observer.hpp"

namespace modpeek {

void handle_alias(const record_context&) {
    line_buffer line(indent, ' ');
    while (body_left()) {
        notify_public_at_cursor(public_kind::entered);
        append_name(line, "Alias name:  ");
        write_line(line);
        line.resize(indent);
        if (!body_left()) {
            // The body ends without the substitute name: no line is made up
            // for it, and its missing length byte leaves the record short.
            mark_short_read();
            break;
        }
        append_name(line, "Substitute name:  ");
        write_line(line);
        line.resize(indent);
    }
}

}  // namespace modpeek
