// --symbols: one line per symbol that a module defines or refers to, as nm
// has one per symbol (the columns are described in symbols.cpp and the
// README).
#pragma once

#include <cstdint>

#include "views/view.hpp"

namespace modpeek {

view& symbols_view();

// --defined-only, --undefined-only: which symbols have lines.
enum class symbol_choice : std::uint8_t { all, defined, undefined };
inline symbol_choice symbols_shown = symbol_choice::all;

}  // namespace modpeek
