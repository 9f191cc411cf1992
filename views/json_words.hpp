// The words of the JSON objects' fields that more than one kind of object
// has: the SEGDEF record's and the --segments object's alignment and
// combination, the COMDAT record's and the --symbols object's allocation.
// Each field has one vocabulary in every object (the text views keep their
// own words in their lines).
#pragma once

#include <array>
#include <string_view>

namespace modpeek::json_words {

// By the alignment field (ACBP bits 7-5).
inline constexpr std::array<std::string_view, 8> alignment = {
    "absolute", "byte", "word", "paragraph", "page", "dword", "load_time_locatable", "undefined",
};
// By the combination field (ACBP bits 4-2).
inline constexpr std::array<std::string_view, 8> combination = {
    "none", "common_last", "public", "undefined", "low", "high", "common", "common_high",
};
// By a COMDAT's allocation type (attributes bits 3-0).
inline constexpr std::array<std::string_view, 16> allocation = {
    "explicit",  "far_code",  "far_data",  "code32",    "data32",    "undefined", "undefined", "undefined",
    "undefined", "undefined", "undefined", "undefined", "undefined", "undefined", "undefined", "undefined",
};

}  // namespace modpeek::json_words
