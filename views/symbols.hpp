// --symbols: one line per symbol that a module defines or refers to, as nm
// has one per symbol (the columns are described in symbols.cpp and the
// README).
#pragma once

#include "views/view.hpp"

namespace modpeek {

view& symbols_view();

}  // namespace modpeek
