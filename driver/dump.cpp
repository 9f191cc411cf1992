#include "driver/dump.hpp"

#include <string>

#include "output/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"

namespace modpeek {

namespace {

// Character positions of a dump line: column c's hex digits at 9 + 3c, the
// 0xF0 mark at 57, a space, and column c's character at 59 + c.
constexpr std::size_t hex_column = 9;
constexpr std::size_t mark_column = 57;

// A byte's character in the dump: "." when its low seven bits are below 0x20.
std::uint8_t dump_character(std::uint8_t b) {
    if ((b & 0x7F) < 0x20) return '.';
    if (terminal_safe && b == 0x7F) return '.';
    return b;
}

}  // namespace

void dump_record_hex(std::uint16_t start_address) {
    dumped_flag = true;
    std::string line;
    std::uint8_t text[16];
    unsigned column = start_address % 16;
    std::uint16_t line_base = static_cast<std::uint16_t>(start_address & 0xFFF0);
    std::uint16_t shown_address = start_address;
    while (body_left()) {
        line.assign(4, ' ');
        append_hex(line, shown_address, 4);
        line.push_back(':');
        line.resize(mark_column, ' ');
        for (unsigned c = 0; c < column; ++c) text[c] = ' ';
        unsigned last = column;
        for (; column < 16 && body_left(); ++column) {
            std::uint8_t b = read_byte();
            line[hex_column + 3 * column] = hex_digits[b >> 4];
            line[hex_column + 3 * column + 1] = hex_digits[b & 0xF];
            if (column == 7) line[hex_column + 3 * column + 2] = '-';
            text[column] = dump_character(b);
            last = column;
        }
        append_mark(line);
        line.push_back(' ');
        for (unsigned c = 0; c <= last; ++c) append_listing_byte(line, text[c]);
        line.push_back('\n');
        write_text(line);
        line_base = static_cast<std::uint16_t>(line_base + 16);
        shown_address = line_base;
        column = 0;
    }
}

}  // namespace modpeek
