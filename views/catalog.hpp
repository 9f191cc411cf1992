// The views that the command line can choose, each by a long option. A new
// view adds its id here and its object in catalog.cpp, and a row of the long
// options (driver/command_line.cpp) that calls choose_view.
#pragma once

#include <cstdint>

#include "views/view.hpp"

namespace modpeek {

enum class view_id : std::uint8_t {
    segment_lines,  // --segments: one line per segment (views/segments.cpp)
    symbol_lines,   // --symbols: one line per symbol (views/symbols.cpp)
    undefined_externals,  // --undefined: the externals that no module given defines (views/undefined.cpp)
    json_lines,     // --json: an object for every file, module, record, warning and finding (views/json.cpp)
    disassembly,    // --disassemble, --disassemble-all: the code as instructions (views/disassembly.cpp)
    comparison,     // --compare: link equivalence of two files (views/compare.cpp)
};

// The view of an id (one object for the run).
view& view_of(view_id id);

// Adds the view of `id` to the chosen views (runner.hpp), once however often
// it is given.
void choose_view(view_id id);

// Puts `by` in the place of the chosen view of `id` (--source's view for the
// disassembly's).
void replace_chosen_view(view_id id, view& by);

// Whether the view of `id` was chosen.
bool view_chosen(view_id id);

// Whether any view was chosen: the run is then the views' (many files), not
// the listing's.
bool views_chosen();

// Clears the choice, for a new run.
void reset_views();

}  // namespace modpeek
