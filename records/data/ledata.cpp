// LEDATA and LEDA32: enumerated data, the bytes that go at an offset of a
// segment. One summary line (segment, offset, number of data bytes), then the
// data as a hex dump whose addresses start at the record's offset.
#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/observer.hpp"
#include "records/check/check.hpp"
#include "records/context.hpp"
#include "records/data/data_state.hpp"
#include "records/defs/tables.hpp"
#include "records/dump.hpp"
#include "records/handlers.hpp"

namespace modpeek {

void handle_ledata(const record_context&) {
    line_buffer line(indent, ' ');
    std::uint16_t segment = append_index_ref(line, "Segment ", segdef_table, false);
    std::uint32_t offset = append_offset_hex(line, ", offset ");
    set_data_record(segment, offset, false);
    // The data bytes are what is left of the body after the offset (the
    // checksum byte is not part of the body).
    line += ", length ";
    append_hex(line, remaining_count(), 4);
    write_line(line);
    if (observer_count != 0) {
        const data_record data = data_after_header(segment, offset);
        notify([&](record_observer& o) { o.on_enumerated_data(data); });
    }
    dump_record_hex(static_cast<std::uint16_t>(offset));
}

}  // namespace modpeek
