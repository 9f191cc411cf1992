// A run of --compare: two files, each an object file or LIB(MODULE), a
// module of a library by its name; the view run over both, and the status
// of the comparison (views/compare.hpp).
#pragma once

#include <string>
#include <vector>

namespace modpeek {

// Whether --compare was given.
bool compare_chosen();

// Runs the comparison of the two files given; returns the run's status.
int run_compare(const std::vector<std::string>& files);

}  // namespace modpeek
