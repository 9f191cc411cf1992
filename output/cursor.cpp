#include "output/cursor.hpp"

#include "output/format.hpp"

namespace modpeek {

namespace {

// Reads `width` bytes little-endian at the position and moves it on. Bytes past
// the body read as 0; the position moves on by the full width all the same.
std::uint32_t read_le(unsigned width) {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
        std::uint32_t at = cursor.pos + i;
        if (at >= cursor.pos && at < cursor.end) value |= std::uint32_t{file_image[at]} << (8 * i);
    }
    cursor.pos += width;
    return value;
}

}  // namespace

std::uint8_t read_byte() { return static_cast<std::uint8_t>(read_le(1)); }
std::uint16_t read_word() { return static_cast<std::uint16_t>(read_le(2)); }
std::uint32_t read_triple() { return read_le(3); }
std::uint32_t read_dword() { return read_le(4); }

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
