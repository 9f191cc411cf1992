// ALIAS as a value: its pairs of an alias name and the substitute name that
// stands for it, read once by read_alias_record; the listing and the
// observers take them from the value.
#pragma once

#include <vector>

#include "input/cursor.hpp"

namespace modpeek {

struct alias_value {
    image_pos at = 0;      // the alias name's length byte in the file
    name_ref alias;        // both cut at the end of the record's body, as the listing shows them
    name_ref substitute;
    // False for a last alias whose body ends before the substitute name: it
    // has none, and the record is short.
    bool has_substitute = true;
};

struct alias_record {
    std::vector<alias_value> aliases;
};

// Reads the body at the cursor into `record` (its list cleared first, its
// room kept). A body that ends before a substitute name marks the record
// short.
void read_alias_record(alias_record& record);

}  // namespace modpeek
