// The record walker: takes the records of the file image one after another,
// checks their length words and checksums, writes each record's header line
// and hands the body to the handler that the record dispatch table names.
#pragma once

#include <cstdint>
#include <string>

#include "output/line_buffer.hpp"

namespace modpeek {

// 1 when the current record's type byte (after unknown types were mapped to
// 0x9E) is odd: the 32-bit form of a record. Read by the handlers that widen
// offsets, displacements and repeat counts.
inline bool record_is_32bit = false;

// The current record's header line ("LNAMES:  Type 96, Offset 000E\n"),
// newline included, kept from the moment it is built until the next record.
// Handlers write it again with write_forced to show their record in quiet mode.
inline line_buffer record_header_line;

// The cross-reference line of option z. Its first 9 characters are the
// file-name column (the object file's base name, cut or padded to 9); the
// walker cuts it back to them before every record. Empty outside option z.
inline line_buffer xref_line;

// Walks every record of the file image, from its first byte to its last.
void walk_records();

// Resets the walker's state for a new run.
void reset_walker();

}  // namespace modpeek
