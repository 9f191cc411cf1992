// LIDATA and LIDA32: iterated data, repeat blocks that may nest, for an offset
// of a segment. A summary line (segment and offset), then the blocks through
// the iterated-block display.
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/observer.hpp"
#include "records/check/check.hpp"
#include "records/context.hpp"
#include "records/data/data_state.hpp"
#include "records/data/iterated.hpp"
#include "records/defs/tables.hpp"
#include "records/handlers.hpp"

namespace modpeek {

void handle_lidata(const record_context&) {
    line_buffer line(indent, ' ');
    std::uint16_t segment = append_index_ref(line, "Segment ", segdef_table, false);
    set_data_record(segment, append_offset_hex(line, ", offset "), true);
    write_line(line);
    const data_record header = observer_count != 0 ? data_after_header(segment, current_data_offset) : data_record{};
    iterated_data& data = module_iterated_data;
    read_iterated_data(data, record_is_32bit);
    notify([&](record_observer& o) { o.on_iterated_data(header, data); });
    line.resize(indent);
    show_iterated_data(line, data);
}

}  // namespace modpeek
