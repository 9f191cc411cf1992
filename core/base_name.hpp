// The base name of a file or module name.
#pragma once

#include <string_view>

namespace modpeek {

// The name without drive ("D:"), directory (up to the last backslash or
// slash) and extension, as the file-name column of option z and the "NAME!"
// entries of librarians use it.
inline std::string_view base_name_of(std::string_view name) {
    if (name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
    std::size_t dir_end = name.find_last_of("\\/");
    if (dir_end != std::string_view::npos) name.remove_prefix(dir_end + 1);
    std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) name = name.substr(0, dot);
    return name;
}

}  // namespace modpeek
