// ALIAS: pairs of an alias name and its substitute name, each name on a line
// of its own. Nothing is forced: in quiet mode an ALIAS shows nothing.
// The record is read into its value first (records/debug/alias_record.hpp);
// the observers hear it, and the listing renders it outside quiet mode.
#include <string_view>

#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/debug/alias_record.hpp"
#include "records/defs/tables.hpp"
#include "records/handlers.hpp"
#include "records/observer.hpp"

namespace modpeek {

void read_alias_record(alias_record& record) {
    record.aliases.clear();
    while (body_left()) {
        alias_value& a = record.aliases.emplace_back();
        a.at = cursor.pos;
        a.alias = name_at_cursor(name_bound::body);
        skip_bytes(1u + a.alias.length);
        if (!body_left()) {
            // The body ends without the substitute name: its missing length
            // byte leaves the record short.
            a.has_substitute = false;
            mark_short_read();
            break;
        }
        a.substitute = name_at_cursor(name_bound::body);
        skip_bytes(1u + a.substitute.length);
    }
}

namespace {

// The record's value, its room kept from one record to the next.
alias_record decoded_aliases;

void write_labelled_name(line_buffer& line, std::string_view label, name_ref name) {
    line.resize(indent);
    line += label;
    append_name_text(line, name);
    write_line(line);
}

}  // namespace

void handle_alias(const record_context&) {
    read_alias_record(decoded_aliases);
    if (observer_count != 0) {
        for (const alias_value& a : decoded_aliases.aliases) notify_public(a.alias, public_kind::entered);
        notify([&](record_observer& o) { o.on_alias_record(decoded_aliases); });
    }
    // Nothing is forced: quiet mode builds no line.
    if (!next_write_shown()) return;
    line_buffer line(indent, ' ');
    for (const alias_value& a : decoded_aliases.aliases) {
        write_labelled_name(line, "Alias name:  ", a.alias);
        // No line is made up for a missing substitute name.
        if (a.has_substitute) write_labelled_name(line, "Substitute name:  ", a.substitute);
    }
}

}  // namespace modpeek
