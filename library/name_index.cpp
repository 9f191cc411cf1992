#include "library/name_index.hpp"

#include <algorithm>
#include <array>

#include "input/name_set.hpp"
#include "library/layout.hpp"

namespace modpeek {

namespace {

// The hash of the name as the case rule compares it (folded to lower case
// unless the dictionary is case-sensitive). A name has at most 255 bytes.
std::uint64_t hash_folded(std::string_view name) {
    if ((lib_header.flags & 1) != 0) return hash_name_bytes(name);
    std::array<char, 256> folded;
    const std::size_t n = std::min(name.size(), folded.size());
    for (std::size_t i = 0; i < n; ++i) {
        char c = name[i];
        folded[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return hash_name_bytes(std::string_view(folded.data(), n));
}

}  // namespace

std::size_t entry_name_index::probe(std::string_view name, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const auto group = static_cast<std::uint32_t>(slots_[i]);
        if (group == 0) return i;
        if (static_cast<std::uint32_t>(slots_[i] >> 32) != tag) continue;
        const dictionary_entry& first = dict_entries[entries_[group_start_[group - 1]]];
        if (same_public_name(first.name, name)) return i;
    }
}

void entry_name_index::build() {
    clear();
    std::size_t sound = 0;
    for (const dictionary_entry& e : dict_entries) sound += e.fault == bucket_fault::none ? 1 : 0;
    std::size_t capacity = 16;
    while (capacity * 3 < sound * 4) capacity *= 2;
    slots_.assign(capacity, 0);
    // First the groups, each named by its first entry (kept at the group's
    // start in `entries_` for the probes' comparisons), and the count of
    // each; then every entry placed in its group.
    std::vector<std::uint32_t> group_of(dict_entries.size(), 0);
    std::vector<std::uint32_t> counts;
    counts.reserve(sound);
    group_start_.reserve(sound + 1);
    entries_.reserve(sound);
    // The hashes are taken `ahead` entries early and their slots fetched, so
    // that the probes of a large dictionary do not wait on memory one by one.
    constexpr std::uint32_t ahead = 16;
    std::array<std::uint64_t, ahead> hashes{};
    const std::size_t mask = slots_.size() - 1;
    const auto n = static_cast<std::uint32_t>(dict_entries.size());
    auto fetch = [&](std::uint32_t j) {
        if (j >= n || dict_entries[j].fault != bucket_fault::none) return;
        hashes[j % ahead] = hash_folded(dict_entries[j].name);
        __builtin_prefetch(&slots_[hashes[j % ahead] & mask]);
    };
    for (std::uint32_t j = 0; j < ahead; ++j) fetch(j);
    for (std::uint32_t i = 0; i < n; ++i) {
        if (dict_entries[i].fault != bucket_fault::none) {
            fetch(i + ahead);
            continue;
        }
        // While groups are found, group_start_[g] is g and entries_[g] the
        // group's first entry.
        const std::uint64_t hash = hashes[i % ahead];
        fetch(i + ahead);
        const std::size_t slot = probe(dict_entries[i].name, hash);
        if (slots_[slot] == 0) {
            slots_[slot] = (hash >> 32 << 32) | (counts.size() + 1);
            group_start_.push_back(static_cast<std::uint32_t>(counts.size()));
            entries_.push_back(i);
            counts.push_back(0);
        }
        const auto group = static_cast<std::uint32_t>(slots_[slot]) - 1;
        group_of[i] = group;
        ++counts[group];
    }
    group_start_.assign(counts.size() + 1, 0);
    for (std::size_t g = 0; g < counts.size(); ++g) group_start_[g + 1] = group_start_[g] + counts[g];
    entries_.assign(group_start_.back(), 0);
    std::vector<std::uint32_t>& next = counts;  // the next free place of each group
    for (std::size_t g = 0; g < next.size(); ++g) next[g] = group_start_[g];
    // The entries go to their groups in the order of their pages (a counting
    // sort, stable: by dictionary order within a page), so that each group is
    // ordered by page, and the group's last entry in dictionary order is kept.
    std::vector<std::uint32_t> page_start(std::size_t{1} << 16 | 1, 0);
    for (const dictionary_entry& e : dict_entries)
        if (e.fault == bucket_fault::none) ++page_start[std::size_t{e.page} + 1];
    for (std::size_t p = 1; p < page_start.size(); ++p) page_start[p] += page_start[p - 1];
    std::vector<std::uint32_t> by_page(group_start_.back(), 0);
    group_last_.assign(counts.size(), 0);
    for (std::uint32_t i = 0; i < dict_entries.size(); ++i) {
        if (dict_entries[i].fault != bucket_fault::none) continue;
        by_page[page_start[dict_entries[i].page]++] = i;
        group_last_[group_of[i]] = i;
    }
    for (std::uint32_t i : by_page) entries_[next[group_of[i]]++] = i;
}

entry_name_index::page_lookup entry_name_index::find_at_page(std::string_view name, std::uint64_t start) const {
    page_lookup result;
    if (slots_.empty()) return result;
    const auto group = static_cast<std::uint32_t>(slots_[probe(name, hash_folded(name))]);
    if (group == 0) return result;
    const std::uint32_t* first = entries_.data() + group_start_[group - 1];
    const std::uint32_t* last = entries_.data() + group_start_[group];
    if (start % lib_header.page_size == 0 && start / lib_header.page_size <= 0xFFFF) {
        const auto page = static_cast<std::uint16_t>(start / lib_header.page_size);
        auto below = [](std::uint32_t e, std::uint16_t p) { return dict_entries[e].page < p; };
        auto above = [](std::uint16_t p, std::uint32_t e) { return p < dict_entries[e].page; };
        const std::uint32_t* from = std::lower_bound(first, last, page, below);
        const std::uint32_t* to = std::upper_bound(from, last, page, above);
        result.at_page = {from, static_cast<std::size_t>(to - from)};
    }
    if (result.at_page.empty()) result.elsewhere = static_cast<int>(group_last_[group - 1]);
    return result;
}

std::span<const std::uint32_t> entry_name_index::find(std::string_view name) const {
    if (slots_.empty()) return {};
    const auto group = static_cast<std::uint32_t>(slots_[probe(name, hash_folded(name))]);
    if (group == 0) return {};
    return {entries_.data() + group_start_[group - 1], group_start_[group] - group_start_[group - 1]};
}

void entry_name_index::clear() {
    slots_.clear();
    group_last_.clear();
    group_start_.clear();
    entries_.clear();
}

}  // namespace modpeek
