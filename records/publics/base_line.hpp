// The base of public-like records: a base group, a base segment, and a frame
// number when both are 0. Shared by PUBDEF, LINNUM, LOCSYM, BLKDEF and DEBSYM.
#pragma once

#include <string>

#include "output/line_buffer.hpp"

namespace modpeek {

// Reads the base group index, the base segment index and, when both are 0,
// a frame word; appends them to the line ("Base Group ", ", Segment " or
// "Base Segment ", "Frame ") and writes it (not forced). The buffer still holds
// the written text and its newline afterwards.
void write_base_line(line_buffer& line);

}  // namespace modpeek
