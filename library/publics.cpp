#include "library/publics.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "core/base_name.hpp"
#include "input/cursor.hpp"
#include "library/layout.hpp"
#include "library/listing.hpp"
#include "library/name_index.hpp"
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

void write_public_warning(std::string_view name, int module, std::string_view what) {
    line_buffer line("\a*** The public ");
    append_file_text(line, reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
    line += " of module ";
    append_decimal(line, static_cast<std::uint64_t>(module) + 1);
    line += what;
    library_warning(line);
}

// The observer that gathers the publics of the module being walked.
class public_gatherer final : public record_observer {
public:
    void on_public(name_ref name, public_kind kind) override {
        if (name.bytes == nullptr || name.available == 0) return;
        module_publics.push_back({name_text(name), kind});
    }
};

public_gatherer gatherer;

}  // namespace

gathering_module_publics::gathering_module_publics() { add_observer(gatherer); }

gathering_module_publics::~gathering_module_publics() { remove_observer(gatherer); }

void index_dictionary() { dictionary_index.build(); }

std::span<const std::uint32_t> entries_named(std::string_view name) { return dictionary_index.find(name); }

bool select_modules_named(std::string_view name) {
    bool any = false;
    for (library_module& m : lib_modules) {
        if (!same_public_name(m.name, name) && !same_public_name(base_name_of(m.name), name)) continue;
        m.selected = true;
        any = true;
    }
    for (std::uint32_t i : entries_named(name)) {
        if (dict_entries[i].module < 0) continue;
        lib_modules[static_cast<std::size_t>(dict_entries[i].module)].selected = true;
        any = true;
    }
    return any;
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
        // The entries under the module's page are marked all at once, once.
        const entry_name_index::page_lookup entries = dictionary_index.find_at_page(p.name, start);
        const bool found = !entries.at_page.empty();
        const int elsewhere = entries.elsewhere;
        if (found && !dict_entries[entries.at_page.front()].public_found)
            for (std::uint32_t i : entries.at_page) dict_entries[i].public_found = true;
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
    dictionary_index.clear();
}

}  // namespace modpeek
