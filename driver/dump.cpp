#include "driver/dump.hpp"

#include <string>

#include "output/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"

namespace modpeek {

namespace {

// Character positions of a dump line.
constexpr std::size_t hex_column = 9;    // column c's hex digits at 9 + 3c
constexpr std::size_t mark_column = 57;  // the 0xF0 mark between hex and text
constexpr std::size_t text_column = 59;  // column c's character at 59 + c
constexpr std::size_t laid_out = 78;

char dump_character(std::uint8_t b) {
    if ((b & 0x7F) < 0x20) return '.';
    if (terminal_safe && b == 0x7F) return '.';
    return static_cast<char>(b);
}

}  // namespace

void dump_record_hex(std::uint16_t start_address) {
    dumped_flag = true;
    std::string line;
    unsigned column = start_address % 16;
    std::uint16_t line_base = static_cast<std::uint16_t>(start_address & 0xFFF0);
    std::uint16_t shown_address = start_address;
    while (body_left()) {
        line.assign(4, ' ');
        append_hex(line, shown_address, 4);
        line.push_back(':');
        line.resize(laid_out, ' ');
        unsigned last = column;
        for (; column < 16 && body_left(); ++column) {
            std::uint8_t b = read_byte();
            line[hex_column + 3 * column] = hex_digits[b >> 4];
            line[hex_column + 3 * column + 1] = hex_digits[b & 0xF];
            if (column == 7) line[hex_column + 3 * column + 2] = '-';
            line[text_column + column] = dump_character(b);
            last = column;
        }
        line.resize(text_column + last + 1);
        line[mark_column] = static_cast<char>(0xF0);
        line.push_back('\n');
        write_text(line);
        line_base = static_cast<std::uint16_t>(line_base + 16);
        shown_address = line_base;
        column = 0;
    }
}

}  // namespace modpeek
