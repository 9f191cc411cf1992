#include "views/catalog.hpp"

#include <algorithm>

#include "views/compare.hpp"
#include "views/json.hpp"
#include "views/link_search.hpp"
#include "views/disassembly.hpp"
#include "views/runner.hpp"
#include "views/segments.hpp"
#include "views/symbols.hpp"
#include "views/undefined.hpp"

namespace modpeek {

view& view_of(view_id id) {
    switch (id) {
        case view_id::segment_lines:
            return segments_view();
        case view_id::symbol_lines:
            return symbols_view();
        case view_id::undefined_externals:
            return undefined_view();
        case view_id::json_lines:
            return json_view();
        case view_id::disassembly:
            return disassembly_view();
        case view_id::comparison:
            return compare_view();
    }
    return segments_view();
}

void choose_view(view_id id) {
    // --undefined writes what the link's search finds: the search hears the
    // records, and ends its run first.
    if (id == view_id::undefined_externals) {
        view* search = &the_link();
        if (std::find(chosen_views.begin(), chosen_views.end(), search) == chosen_views.end())
            chosen_views.push_back(search);
    }
    view* v = &view_of(id);
    if (std::find(chosen_views.begin(), chosen_views.end(), v) == chosen_views.end()) chosen_views.push_back(v);
}

bool view_chosen(view_id id) {
    return std::find(chosen_views.begin(), chosen_views.end(), &view_of(id)) != chosen_views.end();
}

void replace_chosen_view(view_id id, view& by) {
    std::replace(chosen_views.begin(), chosen_views.end(), &view_of(id), &by);
}

bool views_chosen() { return !chosen_views.empty(); }

void reset_views() { chosen_views.clear(); }

}  // namespace modpeek
