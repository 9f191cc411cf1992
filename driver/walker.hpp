// The record walker: takes the records of a stretch of the file image one
// after another, checks their length words and checksums, writes each record's
// header line and hands the body to the handler that the record dispatch table
// names. It also owns what quiet mode shows of a record: whether the record is
// selected, and its header line written again, forced.
#pragma once

#include <cstdint>
#include <string_view>

#include "input/cursor.hpp"
#include "output/line_buffer.hpp"

namespace modpeek {

// 1 when the current record's type byte (after unknown types were mapped to
// 0x9E) is odd: the 32-bit form of a record. Read by the handlers that widen
// offsets, displacements and repeat counts.
inline bool record_is_32bit = false;

// The current record's type byte as the file has it. Read by the handlers
// that serve both a public and a local form (PUBDEF and LPUBDEF, COMDEF and
// LCOMDEF) to tell them apart.
inline std::uint8_t record_type = 0;

// Reads a word, or a dword in a 32-bit record (offsets, lengths and
// displacements), appends label and it in 4 or 8 hex digits, and returns it.
inline std::uint32_t append_offset_hex(line_buffer& line, std::string_view label) {
    return record_is_32bit ? append_dword_hex(line, label) : append_word_hex(line, label);
}

// Set by the walker before each handler: the option letter that the dispatch
// table names for the current record's kind is set (n, s, g, x or p), so that
// quiet mode shows the record whole. Read by those records' handlers, which
// force their header line and their lines.
inline bool record_selected = false;

// The cross-reference line of option z. Its first 9 characters are the
// file-name column (the object file's base name, cut or padded to 9), set at
// the start of the listing; the walker cuts it back to them before every
// record. Empty outside option z.
inline line_buffer xref_line;

// Writes the current record's header line, forced: quiet mode, which held back
// the walker's own write of it, shows it; where it was shown already, it goes
// out once more.
void force_record_header();

// Writes the current record's header line, forced, unless it has reached
// standard output already: what a warning after the record's lines needs.
void show_record_header_once();

// In quiet mode, brings the current record out: writes its header line forced
// and forces the next line written. Nothing changes outside quiet mode.
void show_record_in_quiet_mode();

// Set by the library listing while it walks one module of a library: the
// walk ends after a MODEND or MODE32 record. Cleared by reset_walker.
inline bool walk_one_module = false;

// Walks the records whose type bytes lie from `first` up to `end` (positions
// in the file image, cut at its size): a whole object file, or one module of
// a library. A record's length word is clamped at `end`. Returns the position
// after the last record walked.
image_pos walk_records(image_pos first, image_pos end);

// Resets the walker's state for a new module.
void reset_walker();

}  // namespace modpeek
