// The banner and the help text of the command line; the option flags they
// describe are the run's settings (core/options.hpp).
#pragma once

#include <span>
#include <string_view>

#include "core/options.hpp"

namespace modpeek {

// Writes the two banner lines, forced, unless they were written already.
void show_banner();

// Writes the help text of the command line (not forced).
void show_help_text();

// The three parts of the help text, and the banner's first line.
std::span<const std::string_view> help_texts();
std::string_view banner_first_line();

}  // namespace modpeek
