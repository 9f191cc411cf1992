// The objects that --segments, --symbols and --undefined write in place of
// their lines when --json is given too: JSON Lines in the manner of --json's
// own (output/json_line.hpp), each beginning with its kind, the file and the
// module it is about.
#pragma once

#include <string_view>

#include "input/cursor.hpp"
#include "output/json_line.hpp"

namespace modpeek {

// --json is among the chosen views.
bool json_chosen();

// --json writes its record, module and library objects: it is chosen and no
// view of one object per fact (--segments, --symbols, --undefined) is, whose
// objects then stand in their place beside the file and warning objects.
bool json_records_shown();

// The bytes of a counted name, all that its block holds (NUL bytes too),
// as --json writes names.
void put_json_name(json_line& j, std::string_view key, name_ref name);

// Under --demangle: the "demangled" key, the name's demangled form, or null
// where the name is not mangled or its mangling was not read whole.
void put_json_demangled(json_line& j, std::string_view name);
void put_json_demangled(json_line& j, name_ref name);

// Starts an object of `kind` with the place of the walk: "file" and, inside
// a module, "module" (its position from 1) and "module_name" (its THEADR or
// LHEADR name as the text views give it).
void start_view_object(json_line& j, std::string_view kind);

// Ends the object and writes its line.
void write_view_object(json_line& j);

}  // namespace modpeek
