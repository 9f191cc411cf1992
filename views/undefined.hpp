// --undefined: the externals that the link of the files given lacks, as an
// OMF linker would report them unresolved, each with the modules that need
// it (described in undefined.cpp and the README).
#pragma once

#include "views/view.hpp"

namespace modpeek {

view& undefined_view();

// --why: before the names, the modules that the link takes from libraries,
// each with the name it was taken for and the module that needed it.
inline bool undefined_why = false;

}  // namespace modpeek
