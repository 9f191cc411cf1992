// The dictionary's sound entries by name under its case rule, for the
// lookups of the public-name checks and of --member: a hash table of the
// distinct names (open addressing over 8-byte slots of a group and the name's hash) and, for each name, its
// entries in dictionary order in one shared array. Building it is linear in
// the entries and takes about 25 bytes of each (2.4 million in a dictionary
// of 65,535 full blocks); no name is copied.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace modpeek {

class entry_name_index {
public:
    // Indexes the sound entries of dict_entries under the header's case rule.
    void build();
    // The indexes in dict_entries of the entries with this name, by page
    // (and in dictionary order within a page).
    std::span<const std::uint32_t> find(std::string_view name) const;
    // For the module that starts at `start`: the entries with this name under
    // its page, and, when there is none, the last entry with this name in
    // dictionary order (-1: no entry has it). A binary search in the name's
    // entries, so that the checks of a library with many publics of one name
    // stay linear.
    struct page_lookup {
        std::span<const std::uint32_t> at_page;
        int elsewhere = -1;
    };
    page_lookup find_at_page(std::string_view name, std::uint64_t start) const;
    void clear();

private:
    // The slot of the name's group, or of the empty slot where it would go.
    std::size_t probe(std::string_view name, std::uint64_t hash) const;
    std::vector<std::uint64_t> slots_;        // the hash's high half, and group + 1 (0: empty)
    std::vector<std::uint32_t> group_start_;  // by group: its first place in `entries_`, then the end
    std::vector<std::uint32_t> entries_;      // the entries, group by group, each by page
    std::vector<std::uint32_t> group_last_;   // by group: its last entry in dictionary order
};

inline entry_name_index dictionary_index;

}  // namespace modpeek
