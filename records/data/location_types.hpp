// The location types of a fix-up: what the Locat field's type bits (bits 4-2
// of the first Locat byte in FIXUPP, bits 5-2 in FIXU32) say the fix-up
// changes, as the listing names it and as many bytes as it changes.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace modpeek {

struct location_type {
    std::string_view name;  // "!!! UNDEF " and the type's bits for a type the format does not define
    std::uint8_t size;      // bytes changed; 0 for a type the format does not define
    std::string_view words; // what it is, in the sentences of --check; empty for an undefined type
    std::string_view key;   // its word in the JSON objects of --json and --disassemble
};

inline constexpr std::array<location_type, 16> location_types = {{
    {"lobyte", 1, "low byte", "lobyte"},
    {"word offset", 2, "16-bit offset", "word_offset"},
    {"base", 2, "16-bit base", "base"},
    {"ptr16:16", 4, "16:16 pointer", "ptr16_16"},
    {"hibyte", 1, "high byte", "hibyte"},
    {"word loader offset", 2, "16-bit loader-resolved offset", "word_loader_offset"},
    {"!!! UNDEF 0110", 0, "", "undefined"},
    {"!!! UNDEF 0111", 0, "", "undefined"},
    {"!!! UNDEF 1000", 0, "", "undefined"},
    {"dword offset", 4, "32-bit offset", "dword_offset"},
    {"!!! UNDEF 1010", 0, "", "undefined"},
    {"ptr16:32", 6, "16:32 pointer", "ptr16_32"},
    {"!!! UNDEF 1100", 0, "", "undefined"},
    {"dword loader offset", 4, "32-bit loader-resolved offset", "dword_loader_offset"},
    {"!!! UNDEF 1110", 0, "", "undefined"},
    {"!!! UNDEF 1111", 0, "", "undefined"},
}};

// The bytes each type changes, by its 4 bits, as a table of their own.
constexpr std::array<std::uint8_t, 16> location_type_sizes() {
    std::array<std::uint8_t, 16> sizes{};
    for (std::size_t k = 0; k < sizes.size(); ++k) sizes[k] = location_types[k].size;
    return sizes;
}

}  // namespace modpeek
