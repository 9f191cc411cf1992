/*
 * Reads a base from the record, reports its indexes to the observers and renders it as text, in
 * that order. The overloads that take only labels or a line do all three steps from the cursor;
 * those given a base_value only render, so their caller must have read it and notified already.
 */
#include "records/publics/base_line.hpp"

#include "input/cursor.hpp"
#include "output/writer.hpp"
#include "records/defs/tables.hpp"
#include "records/observer.hpp"

namespace modpeek {

namespace {

constexpr base_labels base_line_labels = {"Base Group ", "Base Segment ", ", Segment ", "Frame "};

}  // namespace

base_value read_base() {
    base_value base;
    base.group = read_index();
    base.segment = read_index();
    // The frame word is in the record only when both indexes are 0; reading it otherwise would
    // swallow the next field.
    if (base.has_frame()) base.frame = read_word();
    return base;
}

void notify_base(const base_value& base) {
    // Group 0 with segment 0 is valid, as a frame follows; group 2 with segment 0 is reported as
    // refused.
    const zero_index segment_zero = base.group == 0 ? zero_index::allowed : zero_index::refused;
    notify([&](record_observer& o) { o.on_index(grpdef_table, base.group, zero_index::allowed); });
    notify([&](record_observer& o) { o.on_index(segdef_table, base.segment, segment_zero); });
}

void append_base_segment(line_buffer& line, const base_value& base, const base_labels& labels, bool force) {
    append_index_name(line, base.group != 0 ? labels.segment_after_group : labels.segment, segdef_table,
                      base.segment, force);
    // A frame implies group 0, so it comes after the label for a segment without a group.
    if (base.has_frame()) append_label_hex(line, labels.frame, base.frame, 4);
}

void append_base(line_buffer& line, const base_value& base, const base_labels& labels) {
    append_index_name(line, labels.group, grpdef_table, base.group);
    append_base_segment(line, base, labels, false);
}

void append_base(line_buffer& line, const base_labels& labels) {
    const base_value base = read_base();
    notify_base(base);
    append_base(line, base, labels);
}

void write_base_line(line_buffer& line, const base_value& base) {
    append_base(line, base, base_line_labels);
    write_line(line);
}

void write_base_line(line_buffer& line) {
    append_base(line, base_line_labels);
    write_line(line);
}

}  // namespace modpeek
