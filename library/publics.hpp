// The public names of a library's module, gathered while its records are
// listed, and their check against the dictionary: a librarian enters every
// public of PUBDEF and PUBD32, COMDEF, ALIAS and the import definitions under
// the page of the module that defines it. COMDAT publics and COMDEF communals
// may be entered too, but need not be: a communal is a tentative definition
// that other modules may make as well, and several librarians enter none.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "records/defs/tables.hpp"

namespace modpeek {

// Set by the library listing while it walks a module's records; the handlers
// of the public-name records test it and then hand their names over.
inline bool collecting_publics = false;

// The kinds of public a module's records give.
enum class public_kind : std::uint8_t {
    entered,   // PUBDEF, PUBD32, ALIAS, import definition: must be in the dictionary
    comdat,    // a COMDAT's public name: may be in the dictionary
    communal,  // a COMDEF's communal: may be in the dictionary (several librarians enter none)
};

// Takes a counted name where it stands: the one at the cursor, cut at the end
// of its record's body, or one from a definition table (the COMDAT's LNAMES
// name).
void collect_public(name_ref name, public_kind kind);

// Sorts the dictionary's entries by name, for the lookups of
// check_module_publics. Called once the dictionary has been read.
void index_dictionary();

// Indexes in dict_entries of the entries with this name (the dictionary's
// case rule applies), valid until the dictionary is indexed again.
std::span<const std::uint32_t> entries_named(std::string_view name);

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
