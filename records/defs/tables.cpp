#include "records/defs/tables.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/options.hpp"
#include "core/outcome.hpp"
#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/check/check.hpp"
#include "records/observer.hpp"

namespace modpeek {

namespace {

// The pre-filled type names: one block of three-byte counted names ("00" to
// "FF", then the first two digits of the longer numbers), built at compile
// time.
constexpr std::array<std::array<std::uint8_t, 3>, table_capacity> make_prefilled_type_names() {
    std::array<std::array<std::uint8_t, 3>, table_capacity> names{};
    for (std::size_t k = 0; k < table_capacity; ++k) {
        std::size_t leading = k;
        while (leading > 0xFF) leading >>= 4;  // the first two of k's hex digits
        names[k] = {2, static_cast<std::uint8_t>(hex_digits[leading >> 4]),
                    static_cast<std::uint8_t>(hex_digits[leading & 0xF])};
    }
    return names;
}

constexpr auto prefilled_type_names = make_prefilled_type_names();

constexpr std::string_view full_messages[] = {
    "Fatal error: exceeded maximum namdef count\n", "Fatal error: exceeded maximum segdef count\n",
    "Fatal error: exceeded maximum grpdef count\n", "Fatal error: exceeded maximum typdef count\n",
    "Fatal error: exceeded maximum extdef count\n", "Fatal error: exceeded maximum block count\n",
    "Fatal error: exceeded maximum overlay count\n",
};

// The same for the observers, when --keep-going reads on past 1024 entries.
constexpr std::string_view past_limit_messages[] = {
    "more than 1024 names", "more than 1024 segments", "more than 1024 groups", "more than 1024 types",
    "more than 1024 externals", "more than 1024 blocks", "more than 1024 overlays",
};

}  // namespace

name_ref prefilled_type_name(std::uint16_t k) {
    if (k >= table_capacity) return empty_name();
    return {prefilled_type_names[k].data(), 3, 2, 2};
}

namespace {

// The tables in the order of their full-table messages.
definition_table* const all_tables[] = {&namdef,       &segdef_table, &grpdef_table, &typdef_table,
                                        &extdef_table, &block_table,  &overlay_table};

}  // namespace

void init_definition_tables() {
    // The tables start zeroed (a zero entry reads as the empty name), so the
    // first call has nothing to clear, and leaves their pages untouched: a
    // run's start maps none of the tables' memory. Later calls (one per
    // module of a library, one per run of a test or fuzz harness) clear the
    // entries that were written since, which are those below each table's
    // count, since entries are only ever written at the count.
    static bool first_call = true;
    if (std::exchange(first_call, false)) return;
    std::fill_n(segments.begin(), std::min<std::size_t>(segdef_table.count + 1u, table_capacity), segment_value{});
    std::fill_n(groups.begin(), std::min<std::size_t>(grpdef_table.count + 1u, table_capacity), group_value{});
    for (definition_table* table : all_tables) {
        std::fill_n(table->entries.begin(), std::min<std::size_t>(table->count, table_capacity), name_ref{});
        table->count = 0;
        table->module_start = 0;
    }
}

namespace {

// Number of entries a table may hold in this run: 1024, or 0x7FFF under
// --keep-going.
std::uint16_t table_limit() { return keep_going ? 0x7FFF : standard_table_limit; }

}  // namespace

void check_table_room(const definition_table& table) {
    if (table.count < standard_table_limit) return;
    if (table.count >= table_limit()) {
        for (std::size_t t = 0; t < std::size(all_tables); ++t) {
            if (all_tables[t] == &table) fatal_exit(full_messages[t]);
        }
    }
    // Under --keep-going a table grows past the 1024 entries at which the
    // listing would stop; the exit status tells that this happened, and the
    // observers hear of it once, at the first entry past them.
    kept_going_past_record = true;
    if (table.count == standard_table_limit && observer_count != 0) {
        for (std::size_t t = 0; t < std::size(all_tables); ++t) {
            if (all_tables[t] == &table) notify_record_warning(past_limit_messages[t]);
        }
    }
}

bool table_full(const definition_table& table) {
    return table.count >= standard_table_limit && table.count >= table_limit();
}

name_ref name_to_define() { return name_at_cursor(keep_going ? name_bound::body : name_bound::image); }

void store_definition(definition_table& table, name_ref name) {
    if (table.count >= table_capacity) return;  // never beyond the table
    table.entries[table.count] = name;
    ++table.count;
}

void start_module_numbering() {
    definition_table* tables[] = {&namdef, &segdef_table, &grpdef_table, &extdef_table, &block_table,
                                  &overlay_table};
    for (definition_table* t : tables) t->module_start = t->count;
}

defined_entry define_name_at_cursor(definition_table& table, name_ref stored) {
    check_table_room(table);
    store_definition(table, stored);
    const name_ref name = name_at_cursor(name_bound::body);
    skip_bytes(1u + name.length);
    return {table.count, name};
}

name_ref table_name(const definition_table& table, std::uint16_t index) {
    if (index == 0 || index > table.count) return empty_name();
    return table.entries[index - 1u];
}

std::uint8_t append_name(line_buffer& line, std::string_view label) {
    // Only the characters that lie inside the body are shown; the whole name is
    // consumed in any case (its length byte alone past the end of the body).
    name_ref name = name_at_cursor(name_bound::body);
    std::uint8_t n = name_length(name);
    line.append(label);
    append_name_text(line, name);
    skip_bytes(1u + n);
    return n;
}

std::uint16_t append_index_ref(line_buffer& line, std::string_view label, const definition_table& table,
                               bool force, zero_index zero) {
    std::uint16_t index = read_index();
    notify([&](record_observer& o) { o.on_index(table, index, zero); });
    append_index_name(line, label, table, index, force);
    return index;
}

namespace {

// The one body of both: the entries that count are the table's first `count`.
// Inlined into each, since the fix-up lines call append_index_name for most
// of their names.
inline void append_name_of_index(line_buffer& line, std::string_view label, const definition_table& table,
                                 std::uint16_t count, std::uint16_t index, bool force) {
    if (index == 0) return;
    std::size_t width;
    name_ref name{};
    bool as_hex = index > count;
    if (as_hex) {
        width = 4;
    } else {
        name = table.entries[index - 1u];
        width = name_length(name);
        if (width == 0) return;
    }
    if (line.size() + label.size() + width >= 79) {
        force_flag = force;
        write_line(line);
        line.resize(indent);
    }
    line.append(label);
    if (as_hex) {
        append_hex(line, index, 4);
    } else {
        append_name_text(line, name);
    }
}

}  // namespace

void append_index_name(line_buffer& line, std::string_view label, const definition_table& table,
                       std::uint16_t index, bool force) {
    append_name_of_index(line, label, table, table.count, index, force);
}

void append_index_name_among(line_buffer& line, std::string_view label, const definition_table& table,
                             std::uint16_t count, std::uint16_t index, bool force) {
    append_name_of_index(line, label, table, count, index, force);
}

}  // namespace modpeek
