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

// A name from the file (its bytes before a NUL, control bytes written as
// "\xNN" and a backslash as "\\\\", so that a line holds one fact whatever
// the name holds), or "-" when it is empty, so that every column of a line
// holds a word.
void append_view_name(line_buffer& line, name_ref name);
void append_view_text(line_buffer& line, std::string_view text);
// The same for the name of a symbol (a public, an external, a communal):
// under --demangle, in its demangled form where its mangling is read.
void append_view_symbol(line_buffer& line, name_ref name);
void append_view_symbol_text(line_buffer& line, std::string_view text);
// The same without the "-" for an empty name.
void append_view_name_text(line_buffer& line, name_ref name);
void append_view_symbol_name_text(line_buffer& line, name_ref name);

}  // namespace modpeek
