// The base of public-like records: a base group, a base segment, and a frame
// number when both are 0. Read into a base_value by read_base; shown by
// PUBDEF, the public base of COMDAT, and the base line of LINNUM, LOCSYM,
// BLKDEF and DEBSYM, each with its own labels.
#pragma once

#include <cstdint>
#include <string_view>

#include "output/line_buffer.hpp"

namespace modpeek {

// A base as the record gives it: the group and segment indexes, and the frame
// number that follows only when both are 0 (0 otherwise).
struct base_value {
    std::uint16_t group = 0;
    std::uint16_t segment = 0;
    std::uint16_t frame = 0;
    bool has_frame() const { return group == 0 && segment == 0; }
};

// Reads a base at the cursor: the group index, the segment index and, when
// both are 0, the frame word.
base_value read_base();

// Tells the observers of the base's two indexes: a group index may be 0, a
// segment index only without a group.
void notify_base(const base_value& base);

// The labels of a base's fields.
struct base_labels {
    std::string_view group;                // before the group's name
    std::string_view segment;              // before the segment's name, without a group
    std::string_view segment_after_group;  // before the segment's name, after a group
    std::string_view frame;                // before the frame number
};

// Appends the base's segment and, when it has one, its frame number with
// their labels (the group is the caller's), lines wrapped with the force flag
// set to `force`.
void append_base_segment(line_buffer& line, const base_value& base, const base_labels& labels, bool force);

// Appends a base read before, group first, with its labels (not forced).
void append_base(line_buffer& line, const base_value& base, const base_labels& labels);

// Reads a whole base, group index first, tells the observers and appends it
// with its labels (not forced).
void append_base(line_buffer& line, const base_labels& labels);

// Appends a base read before to the line ("Base Group ", ", Segment " or
// "Base Segment ", "Frame ") and writes it (not forced).
void write_base_line(line_buffer& line, const base_value& base);

// Reads a base and appends it to the line ("Base Group ", ", Segment " or
// "Base Segment ", "Frame ") and writes it (not forced). The buffer still holds
// the written text and its newline afterwards.
void write_base_line(line_buffer& line);

}  // namespace modpeek
