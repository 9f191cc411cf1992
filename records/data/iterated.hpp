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

#include <string>

#include "output/line_buffer.hpp"

namespace modpeek {

// Reads one iterated data block at the record cursor and shows it. A repeat
// count of 0 shows a message and the rest of the record as a hex dump, and
// consumes the record. Nesting is followed with an explicit stack, so any
// depth that a record can hold is safe.
void show_iterated_block(line_buffer& line);

// Reads a block count and the content that follows it (data bytes or nested
// blocks), as inside a block whose repeat count is 1.
void show_block_content(line_buffer& line);

// Writes the pending line, without its trailing space, when `data_column` has
// reached 60, and starts a new one at the indent.
void flush_data_line(line_buffer& line);

// Removes one trailing space from the pending line (never the indent).
void trim_data_line(line_buffer& line);

// The blocks of a whole record: from a line that holds only the indent, every
// block up to the record's end, then the pending line (trailing space kept).
void show_iterated_data(line_buffer& line);

}  // namespace modpeek
