// --undefined: the externals that no module of the files given defines, as a
// linker of exactly those files would report them unresolved, each with the
// modules that need it (described in undefined.cpp and the README).
#pragma once

#include "views/view.hpp"

namespace modpeek {

view& undefined_view();

}  // namespace modpeek
