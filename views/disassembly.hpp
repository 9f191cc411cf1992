// --disassemble, --disassemble-all and --lines: the code of a module's code
// segments (and COMDATs) as x86 instructions, with the fix-ups that patch
// them shown under the instructions and, where a fix-up is exactly an
// operand's immediate or displacement, written into the operand by name.
// A consumer of the module's values: it gathers the segments' bytes from the
// data records (held sparsely, only the bytes that the records give), the
// resolved fix-ups, the publics and the line numbers, and writes the
// disassembly when the module ends (MODEND, or the end of the walk).
#pragma once

#include <string_view>

#include "records/observer.hpp"

namespace modpeek {

// The settings of the view, from the command line: --disassemble (the code
// segments), --disassemble-all (every segment with data), --lines (the
// source line numbers as comment lines). Read by the run, which registers the
// view when one of the first two is set.
struct disassembly_settings {
    bool code = false;
    bool all = false;
    bool lines = false;
    bool wanted() const { return code || all; }
};
inline disassembly_settings disassembly_options;

// The view: registered for the walk of an object file or library.
record_observer& disassembly_observer();

// Writes what the view holds of a module that ended without a MODEND (at the
// end of the walk), and forgets it.
void finish_disassembly();

// True when this build can disassemble and its decoder's library loads;
// else the message that the run ends with.
bool disassembler_available();
std::string_view disassembler_failure();

// Forgets what the view holds of the module (a new module, or a new run).
void reset_disassembly();

}  // namespace modpeek
