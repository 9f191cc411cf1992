#include "library/publics.hpp"

#include <algorithm>
#include <type_traits>

#include "input/cursor.hpp"
#include "library/layout.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"

namespace modpeek {

namespace {

struct gathered_public {
    std::string_view name;
    public_kind kind;
};

// The publics of the module being listed, in record order. Filled by
// collect_public, emptied by check_module_publics.
std::vector<gathered_public> module_publics;

// Indexes of the dictionary's sound entries, sorted by name under the case
// rule. Written by index_dictionary, read by entries_named.
std::vector<std::uint32_t> by_name;

char folded(char c, bool case_sensitive) {
    return !case_sensitive && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Orders names by their folded bytes (unsigned), shorter first on a tie.
bool name_before(std::string_view a, std::string_view b) {
    bool exact = (lib_header.flags & 1) != 0;
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(folded(a[i], exact));
        auto y = static_cast<unsigned char>(folded(b[i], exact));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

void write_public_warning(std::string_view name, int module, std::string_view what) {
    line_buffer line("\a*** The public ");
    append_file_text(line, reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
    line += " of module ";
    append_decimal(line, static_cast<std::uint64_t>(module) + 1);
    line += what;
    line += '\n';
    write_forced(line);
}

}  // namespace

void collect_public(name_ref name, public_kind kind) {
    if (name.bytes == nullptr || name.available == 0) return;
    std::uint32_t n = std::min<std::uint32_t>(name.bytes[0], name.available - 1);
    module_publics.push_back({std::string_view(reinterpret_cast<const char*>(name.bytes + 1), n), kind});
}

void index_dictionary() {
    by_name.clear();
    for (std::uint32_t i = 0; i < dict_entries.size(); ++i)
        if (dict_entries[i].fault == bucket_fault::none) by_name.push_back(i);
    std::stable_sort(by_name.begin(), by_name.end(), [](std::uint32_t a, std::uint32_t b) {
        return name_before(dict_entries[a].name, dict_entries[b].name);
    });
}

std::span<const std::uint32_t> entries_named(std::string_view name) {
    auto range = std::equal_range(by_name.begin(), by_name.end(), name, [](const auto& x, const auto& y) {
        if constexpr (std::is_same_v<std::decay_t<decltype(x)>, std::uint32_t>) {
            return name_before(dict_entries[x].name, y);
        } else {
            return name_before(x, dict_entries[y].name);
        }
    });
    return {by_name.data() + (range.first - by_name.begin()), static_cast<std::size_t>(range.second - range.first)};
}

unsigned check_module_publics(int module) {
    unsigned warnings = 0;
    for (const gathered_public& p : module_publics) {
        bool found = false;
        int elsewhere = -1;
        for (std::uint32_t i : entries_named(p.name)) {
            if (dict_entries[i].module == module) {
                dict_entries[i].public_found = true;
                found = true;
            } else {
                elsewhere = static_cast<int>(i);
            }
        }
        if (found || p.kind == public_kind::comdat) continue;
        ++warnings;
        if (elsewhere < 0) {
            write_public_warning(p.name, module, " is not in the dictionary.");
        } else {
            line_buffer where(" is entered in the dictionary under page ");
            append_hex(where, dict_entries[static_cast<std::size_t>(elsewhere)].page, 4);
            where += ", not under its module's page.";
            write_public_warning(p.name, module, where);
        }
    }
    module_publics.clear();
    return warnings;
}

void discard_module_publics() { module_publics.clear(); }

void reset_library_publics() {
    collecting_publics = false;
    module_publics.clear();
    by_name.clear();
}

}  // namespace modpeek
