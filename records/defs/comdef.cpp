// COMDEF and LCOMDEF: communal variables, each a numbered external with a type
// index, a data type (FAR or NEAR) and its size. Every communal also adds a
// typdef entry: the type index field that follows its name, read as a counted
// name, which shifts the numbering of later TYPDEF records.
#include <cstdint>

#include "driver/dump.hpp"
#include "driver/walker.hpp"
#include "input/cursor.hpp"
#include "library/publics.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/defs/tables.hpp"
#include "records/handlers.hpp"

namespace modpeek {

namespace {

constexpr std::uint8_t far_communal = 0x61;   // number of elements, element size
constexpr std::uint8_t near_communal = 0x62;  // size

// A communal length: a first byte up to 0x80 is the value; 0x81, 0x84 and
// 0x88 bring a 2-, 3- or 4-byte value; any other first byte is the value.
std::uint32_t read_communal_length() {
    std::uint8_t first = read_byte();
    switch (first) {
        case 0x81: return read_word();
        case 0x84: return read_triple();
        case 0x88: return read_dword();
        default: return first;
    }
}

}  // namespace

void handle_comdef() {
    const bool selected = record_selected;
    line_buffer line(indent, ' ');
    if (selected) force_record_header();
    while (body_left()) {
        if (collecting_publics && record_type == 0xB0) collect_public(name_at_cursor(name_bound::body), public_kind::communal);
        start_external_line(line);
        check_table_room(typdef_table);
        store_definition(typdef_table, name_to_define());
        append_index_ref(line, ", typedef ", typdef_table, selected);

        std::uint8_t data_type = read_byte();
        if (data_type != far_communal && data_type != near_communal) {
            // Without a known data type the rest of the record cannot be
            // parsed: show it in hex.
            write_line(line);
            dump_record_hex(0);
            break;
        }
        std::uint32_t elements = 0;
        if (data_type == far_communal) elements = read_communal_length();
        std::uint32_t length = read_communal_length();
        line += " Flags ";
        append_hex2(line, data_type);
        line += data_type == far_communal ? " (FAR)" : " (NEAR)";
        if (data_type == far_communal) {
            line += " Elements ";
            append_hex(line, elements, 4);
        }
        line += " Length ";
        append_hex(line, length, 4);
        if (selected) force_flag = true;
        write_line(line);
    }
}

}  // namespace modpeek
