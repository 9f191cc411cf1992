// --compare A B: whether two object files (or a module of a library each,
// LIB(MODULE)) are link-equivalent: the same to any linker that combines
// them. Each file is read by the view runner in turn; for each module the
// view gathers a model of what reaches a linker (segments and groups by
// name, each segment's bytes with their gaps, its fix-ups by place, publics,
// externals, COMDATs, the start address and the comments that linkers read)
// and, after the second file, compares the models module by module in order.
#pragma once

#include <cstddef>
#include <string>

#include "views/view.hpp"

namespace modpeek {

view& compare_view();

// The module chosen in the file given `k`-th (0 or 1): its THEADR name, or
// its number from 1 ("#2"); empty for every module in order.
void set_compare_selection(std::size_t k, std::string module);

// --member NAME: the module chosen in each file given that is a library
// and has no selection of its own; empty for none.
void set_compare_member(std::string module);

// --debug: line numbers (LINNUM, LINSYM), CodeView's debug segments
// (classes DEBTYP and DEBSYM) and the comment classes of debug information
// and of the translators count too.
void set_compare_debug(bool on);

// The status of a --compare run whose view run ended with `run_status`:
// 255 when a file could not be read (or standard output written), 4 when a
// selection named no module; otherwise 1 when the modules differ, else 0.
int compare_status(int run_status);

}  // namespace modpeek
