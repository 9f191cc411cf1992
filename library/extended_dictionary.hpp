// The extended dictionary of an OMF library (a record F2 after the
// dictionary's blocks), read once from the file image by
// read_extended_dictionary into a value that the library listing and --json
// render: its length, the module count, the module table (a page and a list
// offset for each module, and one entry more that closes the table), and each
// module's dependency list, the table positions of the modules it needs, up
// to a 0 word or the extended dictionary's end.
//
// Librarians share the tails of lists (a list runs on into the words of the
// next, or two modules with the same needs share one list), so lists may
// overlap. Each word is given once, by the first list that reaches it: a
// later list that runs into words already given ends there, joined to the
// list that gave them at that list's entry. The value so holds at most one
// position per word of the extended dictionary and one list per table entry.
#pragma once

#include <cstdint>
#include <vector>

#include "input/cursor.hpp"

namespace modpeek {

inline constexpr std::uint8_t extended_dictionary_type = 0xF2;

// The list of one table entry.
struct dependency_list {
    // The list's offset leads inside the module table, to a word not 0: it
    // would read the table as a list of itself, and is not followed.
    bool starts_in_table = false;
    std::vector<std::uint32_t> needs;  // table positions, as given by this list
    bool joined = false;               // it runs into words that an earlier list gave:
    std::uint32_t joined_list = 0;     // that list's table position,
    std::uint32_t joined_entry = 0;    // and the entry of it (from 1) where it joins
    // Neither a 0 word nor a join ends it, and its last word is cut by the
    // extended dictionary's end.
    bool runs_past_end = false;
};

struct extended_dictionary {
    bool present = false;        // a record F2 follows the dictionary's blocks in the file
    image_pos offset = 0;        // its type byte
    std::uint32_t length = 0;    // its length word (bytes past the file read as 0)
    bool header_cut = false;     // the file ends before its length word does
    bool cut = false;            // its length reaches past the file's end
    image_pos end = 0;           // its end, the file's end at most
    bool has_table = false;      // its module count lies inside it
    std::uint32_t module_count = 0;
    image_pos table = 0;         // the module table's offset
    // The pages of the table's entries that lie inside it: module_count + 1
    // at most, the last one the entry that closes the table.
    std::vector<std::uint16_t> pages;
    // The lists of the modules whose table entries lie inside it, by the rule
    // above: a list that starts inside the table is not followed.
    std::vector<dependency_list> lists;
    // The same lists when every list is followed, the ones that start inside
    // the table too (as --json gives them); empty when no list starts there,
    // and `lists` are these.
    std::vector<dependency_list> lists_through_table;

    const std::vector<dependency_list>& every_list_followed() const {
        return lists_through_table.empty() ? lists : lists_through_table;
    }
};

// The library's extended dictionary, by read_extended_dictionary.
inline extended_dictionary lib_extended_dictionary;

// Reads the extended dictionary after the dictionary's blocks, when the
// dictionary lies in the file (read_library_layout calls it), or empties the
// value.
void read_extended_dictionary();

}  // namespace modpeek
