// The base of public-like records: a base group, a base segment, and a frame
// number when both are 0. Shown by PUBDEF, the public base of COMDAT, and the
// base line of LINNUM, LOCSYM, BLKDEF and DEBSYM, each with its own labels.
#pragma once

#include <cstdint>
#include <string_view>

#include "output/line_buffer.hpp"

namespace modpeek {

// The labels of a base's fields.
struct base_labels {
    std::string_view group;                // before the group's name
    std::string_view segment;              // before the segment's name, without a group
    std::string_view segment_after_group;  // before the segment's name, after a group
    std::string_view frame;                // before the frame number
};

// Reads the base segment index of a base whose group index was read already
// and, when both are 0, the frame word; appends them with their labels, lines
// wrapped with the force flag set to `force`. Returns the segment index.
std::uint16_t append_base_segment(line_buffer& line, std::uint16_t group, const base_labels& labels, bool force);

// Reads a whole base, group index first, and appends it with its labels (not
// forced).
void append_base(line_buffer& line, const base_labels& labels);

// Reads a base and appends it to the line ("Base Group ", ", Segment " or
// "Base Segment ", "Frame ") and writes it (not forced). The buffer still holds
// the written text and its newline afterwards.
void write_base_line(line_buffer& line);

}  // namespace modpeek
