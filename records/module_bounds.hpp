// Where one module ends and the next begins when no MODEND lies between them.
//
// A THEADR or LHEADR after a module's first record is allowed: include
// processing writes one for each source file of the module (IBM C Set and
// VisualAge, Symantec C++, MASM 6 with debug information), amid the module's
// line numbers, data and publics. A header that the records of a new module
// follow is another matter: a translator opens a module with its names
// (LNAMES or LLNAMES), and a module with none, such as an import definition,
// is its header, comments and its MODEND. Such a header inside a module
// begins the next one, as a linker reading the modules one by one takes it,
// and the module before it lacks its MODEND.
#pragma once

#include "input/cursor.hpp"
#include "records/record_types.hpp"

namespace modpeek::omf {

// True when the record at `at`, a THEADR or LHEADR, is followed, past any
// COMENT records, by an LNAMES, an LLNAMES or a MODEND whose type byte lies
// before `end`. Each step is a record's length word; the walk stops at the
// first other record, so a run of headers costs one step each.
inline bool header_begins_module(image_pos at, image_pos end) {
    if (!is_module_header(image_byte(at))) return false;
    for (image_pos next = at + 3 + (image_byte(at + 1) | (image_pos{image_byte(at + 2)} << 8)); next < end;
         next += 3 + (image_byte(next + 1) | (image_pos{image_byte(next + 2)} << 8))) {
        const std::uint8_t type = form16(image_byte(next));
        if (type == COMENT) continue;
        return type == LNAMES || type == LLNAMES || type == MODEND;
    }
    return false;
}

}  // namespace modpeek::omf
