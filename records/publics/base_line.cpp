#include "records/publics/base_line.hpp"

#include "input/cursor.hpp"
#include "output/writer.hpp"
#include "records/defs/tables.hpp"

namespace modpeek {

void write_base_line(line_buffer& line) {
    // No group, or no group and no segment (then a frame number follows).
    std::uint16_t group = append_index_ref(line, "Base Group ", grpdef_table, false, zero_index::allowed);
    std::uint16_t segment = append_index_ref(line, group != 0 ? ", Segment " : "Base Segment ", segdef_table, false,
                                             group == 0 ? zero_index::allowed : zero_index::refused);
    if (group == 0 && segment == 0) append_word_hex(line, "Frame ");
    write_line(line);
}

}  // namespace modpeek
