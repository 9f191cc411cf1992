// BAKPAT, NBKPAT and NBKPA32: back-patches, values to be added at given
// offsets, in a segment (BAKPAT) or in the data of a named COMDAT (NBKPAT).
// One head line names the place and the location type; the offset/value pairs
// follow, two to a line. The pair fields are 2 bytes in the 16-bit forms and
// 4 bytes in the 32-bit forms, whatever the location type says.
#include <array>
#include <string_view>

#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/context.hpp"
#include "records/defs/tables.hpp"
#include "records/dump.hpp"
#include "records/handlers.hpp"

namespace modpeek {

namespace {

// By the location type byte: the size of the patched field.
constexpr std::array<std::string_view, 3> location_texts = {
    "8-bit low-order byte",
    "16-bit offset",
    "32-bit offset",
};

// Reads the location type byte and appends its text; BAKPAT puts it behind
// the segment, so its text starts with ", ".
void append_location_type(line_buffer& line, bool after_segment) {
    std::uint8_t location = read_byte();
    if (after_segment) line += ", ";
    if (location < location_texts.size()) {
        line += location_texts[location];
    } else {
        line += "*** Unknown Location Type field:  ";
        append_hex2(line, location);
        line += " ***";
    }
}

// Writes the head line that `line` holds, then the offset/value pairs of the
// rest of the body, two to a line. Bytes at the end that do not make a whole
// pair are shown as a hex dump, which consumes them.
void write_pairs(line_buffer& line) {
    const std::uint32_t pair_size = record_is_32bit ? 8 : 4;
    write_line(line);
    line.resize(indent);
    unsigned pairs_on_line = 0;
    while (body_rest().size() >= pair_size) {
        append_offset_hex(line, pairs_on_line == 0 ? "Offset " : ", Offset ");
        append_offset_hex(line, ", Value ");
        if (++pairs_on_line == 2) {
            write_line(line);
            line.resize(indent);
            pairs_on_line = 0;
        }
    }
    if (line.size() > indent) write_line(line);
    if (body_left()) dump_record_hex(0);
}

}  // namespace

void handle_bakpat(const record_context&) {
    line_buffer line(indent, ' ');
    append_index_ref(line, "Segment ", segdef_table, false);
    append_location_type(line, true);
    write_pairs(line);
}

void handle_nbkpat(const record_context&) {
    line_buffer line(indent, ' ');
    append_location_type(line, false);
    append_index_ref(line, ", Public Name ", namdef, false);
    write_pairs(line);
}

}  // namespace modpeek
