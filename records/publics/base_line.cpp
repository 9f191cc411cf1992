#include "records/publics/base_line.hpp"

#include "input/cursor.hpp"
#include "output/writer.hpp"
#include "records/defs/tables.hpp"

namespace modpeek {

namespace {

constexpr base_labels base_line_labels = {"Base Group ", "Base Segment ", ", Segment ", "Frame "};

}  // namespace

std::uint16_t append_base_segment(line_buffer& line, std::uint16_t group, const base_labels& labels, bool force) {
    // A segment index of 0 (a frame number follows) only without a group.
    std::uint16_t segment = append_index_ref(line, group != 0 ? labels.segment_after_group : labels.segment,
                                             segdef_table, force, group == 0 ? zero_index::allowed : zero_index::refused);
    if (group == 0 && segment == 0) append_word_hex(line, labels.frame);
    return segment;
}

void append_base(line_buffer& line, const base_labels& labels) {
    std::uint16_t group = append_index_ref(line, labels.group, grpdef_table, false, zero_index::allowed);
    append_base_segment(line, group, labels, false);
}

void write_base_line(line_buffer& line) {
    append_base(line, base_line_labels);
    write_line(line);
}

}  // namespace modpeek
