// --disassemble --source: each module given back as a NASM source file for
// `nasm -f obj` that assembles to a link-equivalent module (--compare): its
// segments in order with their attributes, its groups, externals, publics
// and communals, its bytes as db lines (the code's instructions as
// comments), its fix-ups as NASM expressions, its gaps as resb and its start
// address as ..start. What NASM cannot write is written as near as it
// allows, with a comment that begins "; not NASM:", and counted.
#pragma once

#include "views/view.hpp"

namespace modpeek {

// The view (chosen in place of the disassembly's when --source is given).
view& nasm_source_view();

// The status of a --source run whose view run ended with `run_status`: 6
// when a module's source holds a construct that NASM cannot write (so that
// it is not equivalent), unless the run's status is worse.
int nasm_source_status(int run_status);

// The exit status of a source that is not equivalent.
inline constexpr int status_source_not_equivalent = 6;

}  // namespace modpeek
