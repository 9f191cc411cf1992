// The display of iterated data blocks, shared by LIDATA and the iterated form
// of COMDAT. A block is a repeat count (2 bytes, or 4 in the 32-bit records),
// a block count (2 bytes) and either data bytes (block count 0: a count byte
// and that many bytes) or that many nested blocks. A repeat of 2 or more shows
// as "%04X dup (" (or "%08lX dup (") ... ")"; data bytes as "%02X " each.
//
// The routines append to the caller's line buffer, which holds the 9-space
// indent and `data_column` characters after it, and write it through
// write_text whenever `data_column` reaches 60. Nothing is forced.
#pragma once

#include "output/line_buffer.hpp"

namespace modpeek {

// The blocks of a whole record: from a line that holds only the indent, every
// block up to the record's end, then the pending line (trailing space kept).
// A repeat count of 0 shows a message and the rest of the record as a hex
// dump, and consumes the record. Nesting is followed with an explicit stack,
// so any depth that a record can hold is safe.
void show_iterated_data(line_buffer& line);

}  // namespace modpeek
