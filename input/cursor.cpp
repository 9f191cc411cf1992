#include "input/cursor.hpp"

#include <cstring>

#include "output/format.hpp"

namespace modpeek {

namespace {

constexpr std::uint8_t empty_name_bytes[1] = {0};

}  // namespace

name_ref empty_name() { return {empty_name_bytes, 1, 0, 0}; }

std::uint8_t append_byte_hex(line_buffer& line, std::string_view label) {
    line.append(label);
    std::uint8_t v = read_byte();
    append_hex2(line, v);
    return v;
}

std::uint32_t append_public_value(line_buffer& line, std::string_view label) {
    line.append(label);
    std::uint16_t low = read_word();
    std::uint16_t high = read_word();
    std::uint8_t top = read_byte();
    append_hex2(line, top);
    append_hex(line, high, 4);
    append_hex(line, low, 4);
    return low | (std::uint32_t{high} << 16);
}

}  // namespace modpeek
