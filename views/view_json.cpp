#include "views/view_json.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include "views/catalog.hpp"
#include "views/demangle.hpp"
#include "views/runner.hpp"
#include "views/view.hpp"

namespace modpeek {

namespace {

bool chosen(view_id id) {
    return std::find(chosen_views.begin(), chosen_views.end(), &view_of(id)) != chosen_views.end();
}

}  // namespace

bool json_chosen() { return chosen(view_id::json_lines); }

bool json_records_shown() {
    return json_chosen() && !chosen(view_id::segment_lines) && !chosen(view_id::symbol_lines) &&
           !chosen(view_id::undefined_externals) && !chosen(view_id::comparison);
}

void put_json_name(json_line& j, std::string_view key, name_ref name) {
    const std::span<const std::uint8_t> b = name_bytes(name);
    j.bytes(key, b.empty() ? nullptr : b.data(), b.size());
}

void put_json_demangled(json_line& j, std::string_view name) {
    if (!demangle_names) return;
    const std::string text = name.empty() ? std::string{} : demangle(name);
    if (text.empty()) {
        j.null("demangled");
    } else {
        j.bytes("demangled", reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }
}

void put_json_demangled(json_line& j, name_ref name) {
    // The name's bytes before a NUL, as the text views show it.
    if (name.bytes == nullptr || name.shown == 0) {
        put_json_demangled(j, std::string_view{});
        return;
    }
    put_json_demangled(j, std::string_view(reinterpret_cast<const char*>(name.bytes) + 1, name.shown));
}

void start_view_object(json_line& j, std::string_view kind) {
    const view_place_value& place = view_place();
    j.start(kind);
    j.put_key("file");
    j.put_bytes(reinterpret_cast<const std::uint8_t*>(place.file.data()), place.file.size());
    if (place.module == 0) return;
    j.number("module", place.module);
    j.bytes("module_name", reinterpret_cast<const std::uint8_t*>(place.module_name.data()),
            place.module_name.size());
}

void write_view_object(json_line& j) {
    j.finish();
    write_view_line(j.view());
}

}  // namespace modpeek
