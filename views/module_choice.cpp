#include "views/module_choice.hpp"

#include <string_view>

#include "output/writer.hpp"

namespace modpeek {

namespace {

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (folded(a[k]) != folded(b[k])) return false;
    }
    return true;
}

// A module's name without drive, folders and extension: "c:\src\printf.c"
// is "printf".
std::string_view base_name(std::string_view name) {
    const std::size_t cut = name.find_last_of("/\\:");
    if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return name;
}

// A module is named NAME, in full or by its base name, as file names compare
// (any case); it defines NAME by a global definition, compared under its
// library dictionary's case rule (exactly in an object file).
bool module_matches(const link_search& link, const link_search::module_facts& m, std::string_view name) {
    if (same_folded(m.name, name) || same_folded(base_name(m.name), name)) return true;
    const bool exact = link.files()[m.file].case_sensitive;
    bool found = false;
    link.for_each_definition(m, [&](std::string_view defined) {
        if (!found) found = exact ? defined == name : same_folded(defined, name);
    });
    return found;
}

}  // namespace

bool choose_modules(const link_search& link) {
    module_choice.assign(link.files().size(), {});
    for (std::size_t f = 0; f < link.files().size(); ++f) module_choice[f].assign(link.files()[f].modules, false);
    std::vector<bool> name_found(view_member_names.size(), false);
    for (const link_search::module_facts& m : link.modules()) {
        bool chosen = !linked_only || m.linked;
        if (chosen && !view_member_names.empty()) {
            bool any = false;
            for (std::size_t k = 0; k < view_member_names.size(); ++k) {
                if (module_matches(link, m, view_member_names[k])) {
                    name_found[k] = true;
                    any = true;
                }
            }
            chosen = any;
        }
        if (chosen && m.module >= 1 && m.module <= module_choice[m.file].size()) module_choice[m.file][m.module - 1] = true;
    }
    bool all = true;
    for (std::size_t k = 0; k < view_member_names.size(); ++k) {
        if (name_found[k]) continue;
        all = false;
        write_view_error("modpeek: --member " + view_member_names[k] +
                    ": no module of the files given has that name or defines it\n");
    }
    return all;
}

}  // namespace modpeek
