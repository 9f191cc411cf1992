#include "input/cursor.hpp"

#include <cstring>

#include "output/format.hpp"

namespace modpeek {

namespace {

// Appends the label and exactly `digits` hex digits of value with one append:
// the hex appenders run for most fields of the listing.
void append_label_hex(line_buffer& line, std::string_view label, std::uint32_t value, unsigned digits) {
    put_hex_digits(put_chars(line.extend(label.size() + digits), label), value, digits);
}

}  // namespace

std::uint8_t append_byte_hex(line_buffer& line, std::string_view label) {
    line.append(label);
    std::uint8_t v = read_byte();
    append_hex2(line, v);
    return v;
}

std::uint16_t append_word_hex(line_buffer& line, std::string_view label) {
    std::uint16_t v = read_word();
    append_label_hex(line, label, v, 4);
    return v;
}

std::uint32_t append_triple_hex(line_buffer& line, std::string_view label) {
    std::uint32_t v = read_triple();
    append_label_hex(line, label, v, 6);
    return v;
}

std::uint32_t append_dword_hex(line_buffer& line, std::string_view label) {
    std::uint32_t v = read_dword();
    append_label_hex(line, label, v, 8);
    return v;
}

std::uint16_t append_public_value(line_buffer& line, std::string_view label) {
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
