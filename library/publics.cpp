#include "library/publics.hpp"

#include <algorithm>
#include <string>
#include <utility>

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

// The publics of the module being listed, in record order. Filled by the
// observer below, emptied by check_module_publics.
std::vector<gathered_public> module_publics;

// The dictionary's sound entries sorted by name under the case rule: their
// names as compared (folded to lower case unless the dictionary is
// case-sensitive) and, at the same positions, their indexes in dict_entries.
// Written by index_dictionary, read by entries_named.
std::vector<std::string> sorted_names;
std::vector<std::uint32_t> sorted_entries;

// The name looked up last, as compared. Written by entries_named.
std::string wanted_name;

// The name as the dictionary's case rule compares it.
void fold_name(std::string_view name, std::string& out) {
    out.assign(name);
    if ((lib_header.flags & 1) != 0) return;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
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

// The observer that gathers the publics of the module being walked.
class public_gatherer final : public record_observer {
public:
    void on_public(name_ref name, public_kind kind) override {
        if (name.bytes == nullptr || name.available == 0) return;
        image_pos n = std::min<image_pos>(name.bytes[0], name.available - 1);
        module_publics.push_back({std::string_view(reinterpret_cast<const char*>(name.bytes + 1), n), kind});
    }
};

public_gatherer gatherer;

}  // namespace

gathering_module_publics::gathering_module_publics() { add_observer(gatherer); }

gathering_module_publics::~gathering_module_publics() { remove_observer(gatherer); }

void index_dictionary() {
    struct keyed_entry {
        std::string name;
        std::uint32_t entry;
    };
    std::vector<keyed_entry> keyed;
    for (std::uint32_t i = 0; i < dict_entries.size(); ++i) {
        if (dict_entries[i].fault != bucket_fault::none) continue;
        keyed.push_back({{}, i});
        fold_name(dict_entries[i].name, keyed.back().name);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const keyed_entry& a, const keyed_entry& b) { return a.name < b.name; });
    sorted_names.clear();
    sorted_entries.clear();
    for (keyed_entry& k : keyed) {
        sorted_names.push_back(std::move(k.name));
        sorted_entries.push_back(k.entry);
    }
}

std::span<const std::uint32_t> entries_named(std::string_view name) {
    fold_name(name, wanted_name);
    auto range = std::equal_range(sorted_names.begin(), sorted_names.end(), wanted_name);
    return {sorted_entries.data() + (range.first - sorted_names.begin()),
            static_cast<std::size_t>(range.second - range.first)};
}

unsigned check_module_publics(int module) {
    unsigned warnings = 0;
    if (!has_dictionary()) {
        module_publics.clear();
        return 0;
    }
    // The entries of this module are those under the page where it starts
    // (the other modules need not have been found yet).
    const image_pos start = lib_modules[static_cast<std::size_t>(module)].start;
    for (const gathered_public& p : module_publics) {
        bool found = false;
        int elsewhere = -1;
        for (std::uint32_t i : entries_named(p.name)) {
            if (std::uint64_t{dict_entries[i].page} * lib_header.page_size == start) {
                dict_entries[i].public_found = true;
                found = true;
            } else {
                elsewhere = static_cast<int>(i);
            }
        }
        if (found || p.kind != public_kind::entered) continue;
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
    module_publics.clear();
    sorted_names.clear();
    sorted_entries.clear();
}

}  // namespace modpeek
