#include "views/view_text.hpp"

#include "output/format.hpp"
#include "records/defs/tables.hpp"
#include "views/view.hpp"

namespace modpeek {

void append_view_text(line_buffer& line, std::string_view text) {
    if (text.empty()) {
        line += '-';
        return;
    }
    append_file_text(line, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void append_view_name(line_buffer& line, name_ref name) {
    if (name_text_size(name) == 0) {
        line += '-';
        return;
    }
    append_name_text(line, name);
}

void append_view_place(line_buffer& line) {
    const view_place_value& place = view_place();
    append_file_text(line, reinterpret_cast<const std::uint8_t*>(place.file.data()), place.file.size());
    if (!place.several_modules) return;
    line += '(';
    if (place.module_name.empty()) {
        line += '#';
        append_decimal(line, place.module);
    } else {
        append_file_text(line, reinterpret_cast<const std::uint8_t*>(place.module_name.data()), place.module_name.size());
    }
    line += ')';
}

}  // namespace modpeek
