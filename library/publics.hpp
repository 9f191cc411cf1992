// The public names of a library's module, gathered while its records are
// listed, and their check against the dictionary: a librarian enters every
// public of PUBDEF and PUBD32, COMDEF, ALIAS and the import definitions under
// the page of the module that defines it. COMDAT publics and COMDEF communals
// may be entered too, but need not be: a communal is a tentative definition
// that other modules may make as well, and several librarians enter none.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "records/observer.hpp"

namespace modpeek {

// While one of these lives, the publics that the handlers notify (the record
// observer) are gathered as those of the module being walked: the library
// listing holds one over the walk of each module.
class gathering_module_publics {
public:
    gathering_module_publics();
    ~gathering_module_publics();
    gathering_module_publics(const gathering_module_publics&) = delete;
    gathering_module_publics& operator=(const gathering_module_publics&) = delete;
};

// Sorts the dictionary's entries by name, for the lookups of
// check_module_publics. Called once the dictionary has been read.
void index_dictionary();

// Indexes in dict_entries of the entries with this name (the dictionary's
// case rule applies), valid until the dictionary is indexed again.
std::span<const std::uint32_t> entries_named(std::string_view name);

// Marks as selected the modules of lib_modules named `name` (in full, or
// without drive, folders and extension) under the dictionary's case rule, and
// those that a dictionary entry of that name belongs to: how --member and
// --extract choose. Needs every module found and the entries resolved to
// them. Returns whether any module has the name or defines it.
bool select_modules_named(std::string_view name);

// Checks the publics gathered since the last call against the dictionary, as
// those of the module with index `module` in lib_modules: marks the entries
// they match, and writes a forced warning for each entered public that the
// dictionary lacks or gives to another module. Returns the number of warnings.
unsigned check_module_publics(int module);

// Forgets the publics gathered since the last check (of a module whose
// listing was cut short).
void discard_module_publics();

// Start state: nothing gathered, no index.
void reset_library_publics();

}  // namespace modpeek
