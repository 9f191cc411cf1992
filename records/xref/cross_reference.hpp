// Option z, cross-reference mode: a consumer of the publics and fix-ups that
// writes, for each public of a PUBDEF with a group or segment, a line with
// the file-name column, the group and the public's name, and for each fix-up
// (or start address) whose segment or group frame has an external target, a
// line with the file-name column, the frame and the external's name. It
// takes the lines of those records from the listing and renders them itself,
// with the names that go on its lines left off the listing's.
#pragma once

#include <string_view>

#include "records/observer.hpp"

namespace modpeek {

// The consumer; the run registers it under option z.
record_observer& cross_reference_observer();

// Sets the file-name column, the first 9 characters of every
// cross-reference line: `name` (a base name), cut or padded to 9. Set at the
// start of the listing, and for each module of a library.
void set_cross_reference_file(std::string_view name);

}  // namespace modpeek
