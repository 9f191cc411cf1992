// The modules that the views hear, when the command line chooses them:
// --member NAME (the modules named NAME or that define it, over every file
// given) and --linked (the modules that a link of the files takes,
// views/link_search.hpp). The runner walks the files once with the link's
// search alone to choose them, then with the views, which hear only the
// modules chosen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "views/link_search.hpp"

namespace modpeek {

// --member's names in a run of the views, and --linked.
inline std::vector<std::string> view_member_names;
inline bool linked_only = false;

// The status of a run in which a --member NAME chose no module.
inline constexpr int status_no_module_chosen = 4;

// By file in the order given, by module number - 1: whether the views hear
// the module. Empty: every module.
inline std::vector<std::vector<bool>> module_choice;

inline bool modules_are_chosen() { return !view_member_names.empty() || linked_only; }

// Fills module_choice from the link's facts: the modules that every choice
// given takes (--member: any of its names; --linked: taken by the link).
// Writes "modpeek: --member NAME: ..." on standard error for a name that
// chose no module; returns false then.
bool choose_modules(const link_search& link);

}  // namespace modpeek
