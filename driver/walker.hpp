// The record walker: takes the records of a stretch of the file image one
// after another, checks their length words and checksums, writes each record's
// header line, fills the record context and hands it and the body to the
// handler that the record dispatch table names. It also owns what quiet mode
// shows of a record: whether the record is selected, and its header line
// written again, forced (the services of records/presentation.hpp).
#pragma once

#include "input/cursor.hpp"
#include "records/context.hpp"
#include "records/presentation.hpp"

namespace modpeek {

// Set by walk_module while the library listing walks one module of a
// library: the walk ends after a MODEND or MODE32 record. Cleared by
// reset_walker.
inline bool walk_one_module = false;

// Walks the records whose type bytes lie from `first` up to `end` (positions
// in the file image, cut at its size): a whole object file, or one module of
// a library. A record's length word is clamped at `end`. Returns the position
// after the last record walked.
image_pos walk_records(image_pos first, image_pos end);

// Resets the walker's state for a new module.
void reset_walker();

}  // namespace modpeek
