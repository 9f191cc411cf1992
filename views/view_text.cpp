#include "views/view_text.hpp"

#include <string>

#include "output/format.hpp"
#include "records/defs/tables.hpp"
#include "views/demangle.hpp"
#include "views/view.hpp"

namespace modpeek {

namespace {

void append_escaped(line_buffer& line, std::string_view text) {
    append_escaped_text(line, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The name's bytes before a NUL (none for an empty name).
std::string_view name_view(name_ref name) {
    if (name.bytes == nullptr || name_text_size(name) == 0) return {};
    return {reinterpret_cast<const char*>(name.bytes + 1), name_text_size(name)};
}

}  // namespace

void append_view_text(line_buffer& line, std::string_view text) {
    if (text.empty()) {
        line += '-';
        return;
    }
    append_escaped(line, text);
}

void append_view_symbol_text(line_buffer& line, std::string_view text) {
    if (text.empty()) {
        line += '-';
        return;
    }
    if (demangle_names) {
        const std::string plain = demangle(text);
        if (!plain.empty()) {
            append_escaped(line, plain);
            return;
        }
    }
    append_escaped(line, text);
}

void append_view_name(line_buffer& line, name_ref name) {
    if (name_text_size(name) == 0) {
        line += '-';
        return;
    }
    append_escaped(line, name_view(name));
}

void append_view_symbol(line_buffer& line, name_ref name) {
    if (name_text_size(name) == 0) {
        line += '-';
        return;
    }
    append_view_symbol_text(line, name_view(name));
}

void append_view_name_text(line_buffer& line, name_ref name) {
    if (name_text_size(name) > 0) append_escaped(line, name_view(name));
}

void append_view_symbol_name_text(line_buffer& line, name_ref name) {
    if (name_text_size(name) > 0) append_view_symbol_text(line, name_view(name));
}

void append_view_place(line_buffer& line) {
    const view_place_value& place = view_place();
    append_escaped_file_name(line, place.file);
    if (!place.several_modules) return;
    line += '(';
    if (place.module_name.empty()) {
        line += '#';
        append_decimal(line, place.module);
    } else {
        append_escaped(line, place.module_name);
    }
    line += ')';
}

}  // namespace modpeek
