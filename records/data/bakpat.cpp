// BAKPAT, NBKPAT and NBKPA32: back-patches, values to be added at given
// offsets, in a segment (BAKPAT) or in the data of a named COMDAT (NBKPAT).
// One head line names the place and the location type; the offset/value pairs
// follow, two to a line. The pair fields are 2 bytes in the 16-bit forms and
// 4 bytes in the 32-bit forms, whatever the location type says.
// The record is read into its value first (records/data/backpatch.hpp); the
// observers hear it, and the listing renders it (quiet mode only where a line
// of it is brought out).
#include <array>
#include <string_view>

#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/context.hpp"
#include "records/data/backpatch.hpp"
#include "records/defs/tables.hpp"
#include "records/dump.hpp"
#include "records/handlers.hpp"
#include "records/observer.hpp"

namespace modpeek {

void read_backpatch_record(backpatch_record& record, bool named, bool is_32bit) {
    record.named = named;
    record.is_32bit = is_32bit;
    if (named) {
        record.segment = 0;
        record.location = read_byte();
        record.public_name = read_index();
    } else {
        record.segment = read_index();
        record.location = read_byte();
        record.public_name = 0;
    }
    record.pairs_at = cursor.pos;
    const std::uint32_t pair_size = 2u * record.field_size();
    const auto left = static_cast<std::uint32_t>(body_rest().size());
    record.pair_count = left / pair_size;
    record.rest_size = left % pair_size;
    skip_bytes(record.pair_count * pair_size);
}

namespace {

// By the location type byte: the size of the patched field.
constexpr std::array<std::string_view, 3> location_texts = {
    "8-bit low-order byte",
    "16-bit offset",
    "32-bit offset",
};

// The record's value, of fixed size, reused from one record to the next.
backpatch_record decoded_backpatch;

// Appends the location type's text; BAKPAT puts it behind the segment, so
// its text starts with ", ".
void append_location_type(line_buffer& line, std::uint8_t location, bool after_segment) {
    if (after_segment) line += ", ";
    if (location < location_texts.size()) {
        line += location_texts[location];
    } else {
        line += "*** Unknown Location Type field:  ";
        append_hex2(line, location);
        line += " ***";
    }
}

// The head line, then the offset/value pairs, two to a line (not forced).
void write_backpatch_lines(const backpatch_record& record) {
    line_buffer line(indent, ' ');
    if (record.named) {
        append_location_type(line, record.location, false);
        append_index_name(line, ", Public Name ", namdef, record.public_name);
    } else {
        append_index_name(line, "Segment ", segdef_table, record.segment);
        append_location_type(line, record.location, true);
    }
    write_line(line);
    line.resize(indent);
    const unsigned digits = record.is_32bit ? 8 : 4;
    unsigned pairs_on_line = 0;
    for (std::uint32_t k = 0; k < record.pair_count; ++k) {
        const backpatch_pair p = record.pair(k);
        append_label_hex(line, pairs_on_line == 0 ? "Offset " : ", Offset ", p.offset, digits);
        append_label_hex(line, ", Value ", p.value, digits);
        if (++pairs_on_line == 2) {
            write_line(line);
            line.resize(indent);
            pairs_on_line = 0;
        }
    }
    if (line.size() > indent) write_line(line);
}

void handle_backpatch(const backpatch_record& record) {
    if (record.named) {
        notify([&](record_observer& o) { o.on_index(namdef, record.public_name, zero_index::refused); });
    } else {
        notify([&](record_observer& o) { o.on_index(segdef_table, record.segment, zero_index::refused); });
    }
    notify([&](record_observer& o) { o.on_backpatch_record(record); });
    // Quiet mode builds no line that it would drop; nothing here is forced.
    if (next_write_shown()) write_backpatch_lines(record);
    // The bytes that make no whole pair, in hex.
    if (body_left()) dump_record_hex(0);
}

}  // namespace

void handle_bakpat(const record_context& record) {
    read_backpatch_record(decoded_backpatch, false, record.is_32bit);
    handle_backpatch(decoded_backpatch);
}

void handle_nbkpat(const record_context& record) {
    read_backpatch_record(decoded_backpatch, true, record.is_32bit);
    handle_backpatch(decoded_backpatch);
}

}  // namespace modpeek
