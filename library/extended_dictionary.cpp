#include "library/extended_dictionary.hpp"

#include <algorithm>

#include "library/layout.hpp"

namespace modpeek {

namespace {

std::uint32_t word_at(image_pos at) { return image_byte(at) | (std::uint32_t{image_byte(at + 1)} << 8); }

// Follows the lists of the first `lists` table entries into `out`, each word
// given by the first list that reaches it; a list that starts inside the
// table is followed only with `through_table`. Returns whether one started
// there.
bool follow_lists(const extended_dictionary& x, std::uint32_t lists, bool through_table,
                  std::vector<dependency_list>& out) {
    // The list that gave a word and the word's entry in it from 1 (0: not
    // given yet), by the word's offset from the table's start.
    struct given_word {
        std::uint32_t list = 0;
        std::uint32_t entry = 0;
    };
    std::vector<given_word> given(static_cast<std::size_t>(x.end - x.table));
    const image_pos table_end = x.table + image_pos{4} * x.pages.size();
    bool any_in_table = false;
    out.assign(lists, dependency_list{});
    for (std::uint32_t i = 0; i < lists; ++i) {
        dependency_list& list = out[i];
        const image_pos start = x.table + word_at(x.table + image_pos{4} * i + 2);
        if (start < table_end && start + 2 <= x.end && word_at(start) != 0) {
            list.starts_in_table = any_in_table = true;
            if (!through_table) continue;
        }
        image_pos p = start;
        std::uint32_t entry = 0;
        bool terminated = false;
        for (; p + 2 <= x.end; p += 2) {
            const std::uint32_t position = word_at(p);
            if (position == 0) {
                terminated = true;
                break;
            }
            given_word& word = given[static_cast<std::size_t>(p - x.table)];
            if (word.entry != 0) {
                list.joined = true;
                list.joined_list = word.list;
                list.joined_entry = word.entry;
                break;
            }
            word = {i, ++entry};
            list.needs.push_back(position);
        }
        list.runs_past_end = !terminated && !list.joined && p != x.end;
    }
    return any_in_table;
}

}  // namespace

void read_extended_dictionary() {
    extended_dictionary& x = lib_extended_dictionary;
    x.present = x.header_cut = x.cut = x.has_table = false;
    x.offset = x.end = x.table = 0;
    x.length = x.module_count = 0;
    x.pages.clear();
    x.lists.clear();
    x.lists_through_table.clear();
    if (!dictionary_in_file) return;
    // The dictionary lies in the file here, so its end is an offset in the image.
    const auto at = static_cast<image_pos>(dictionary_end());
    if (at >= file_image.size() || image_byte(at) != extended_dictionary_type) return;
    x.present = true;
    x.offset = at;
    x.length = word_at(at + 1);
    x.header_cut = at + 3 > file_image.size();
    x.cut = x.header_cut || at + 3 + x.length > file_image.size();
    x.end = std::min<image_pos>(at + 3 + x.length, file_image.size());
    x.table = at + 5;
    x.has_table = !x.header_cut && x.table <= x.end;
    if (!x.has_table) return;
    x.module_count = word_at(at + 3);
    const auto entries = static_cast<std::uint32_t>(std::min<image_pos>(x.module_count + image_pos{1}, (x.end - x.table) / 4));
    x.pages.resize(entries);
    for (std::uint32_t i = 0; i < entries; ++i) x.pages[i] = static_cast<std::uint16_t>(word_at(x.table + image_pos{4} * i));
    const std::uint32_t lists = std::min(x.module_count, entries);
    if (follow_lists(x, lists, false, x.lists)) follow_lists(x, lists, true, x.lists_through_table);
}

}  // namespace modpeek
