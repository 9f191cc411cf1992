// The pieces of text that the views' lines share: the file (and module) a
// line is about, and a name from the file.
#pragma once

#include <string_view>

#include "input/cursor.hpp"
#include "output/line_buffer.hpp"

namespace modpeek {

// The file as given and, in a library or an object file of several modules,
// the module's name in parentheses: "prog.obj", "clib.lib(printf)"
// ("clib.lib(#3)" for a module with no name: its number).
void append_view_place(line_buffer& line);

// A name from the file (its bytes before a NUL, made safe for a terminal as
// the listing's names are), or "-" when it is empty, so that every column of
// a line holds a word.
void append_view_name(line_buffer& line, name_ref name);
void append_view_text(line_buffer& line, std::string_view text);

}  // namespace modpeek
