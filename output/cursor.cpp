#include "output/cursor.hpp"

#include "output/format.hpp"

namespace modpeek {

std::uint8_t append_byte_hex(std::string& line, std::string_view label) {
    line.append(label);
    std::uint8_t v = read_byte();
    append_hex2(line, v);
    return v;
}

std::uint16_t append_word_hex(std::string& line, std::string_view label) {
    line.append(label);
    std::uint16_t v = read_word();
    append_hex(line, v, 4);
    return v;
}

std::uint32_t append_triple_hex(std::string& line, std::string_view label) {
    line.append(label);
    std::uint32_t v = read_triple();
    append_hex(line, v, 6);
    return v;
}

std::uint32_t append_dword_hex(std::string& line, std::string_view label) {
    line.append(label);
    std::uint32_t v = read_dword();
    append_hex(line, v, 8);
    return v;
}

std::uint16_t append_public_value(std::string& line, std::string_view label) {
    line.append(label);
    std::uint16_t low = read_word();
    std::uint16_t high = read_word();
    std::uint8_t top = read_byte();
    append_hex2(line, top);
    append_hex(line, high, 4);
    append_hex(line, low, 4);
    return low;
}

}  // namespace modpeek
