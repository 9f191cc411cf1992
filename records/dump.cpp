#include "records/dump.hpp"

#include <array>
#include <cstring>
#include <span>

#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/handlers.hpp"

namespace modpeek {

namespace {

// Character positions of a dump line: column c's hex digits at 9 + 3c, the
// 0xF0 mark at 57, a space, and column c's character at 59 + c.
constexpr std::size_t hex_column = 9;
constexpr std::size_t hex_width = 3;
constexpr std::size_t mark_column = 57;

// A byte's character in the dump: "." when its low seven bits are below 0x20
// (and, on a terminal, for 0x7F too); every other byte as it stands.
struct character_table {
    char to_pipe[256];
    char to_terminal[256];
};

constexpr character_table make_character_table() {
    character_table t{};
    for (int b = 0; b < 256; ++b) {
        char c = (b & 0x7F) < 0x20 ? '.' : static_cast<char>(b);
        t.to_pipe[b] = c;
        t.to_terminal[b] = b == 0x7F ? '.' : c;
    }
    return t;
}

constexpr character_table dump_characters = make_character_table();

// A byte's two hex digits and two spaces, stored as one 4-byte cell at the
// byte's column: the next column's cell overwrites the second space.
constexpr std::array<std::array<char, 4>, 256> make_hex_cells() {
    std::array<std::array<char, 4>, 256> t{};
    for (std::size_t b = 0; b < 256; ++b) t[b] = {hex_pairs[b][0], hex_pairs[b][1], ' ', ' '};
    return t;
}

constexpr auto hex_cells = make_hex_cells();

// Length of a dump line of 16 bytes, newline included.
constexpr std::size_t full_line = mark_column + 2 + 16 + 1;

// Writes the dump line of 16 bytes at `at` (full_line bytes): the bulk of a
// large listing. The bytes are copied aside first, so that the stores into
// the line need not be followed by reloads from the image; the characters are
// computed as the character table gives them, in a form the compiler
// vectorizes.
void put_full_dump_line(char* at, std::uint16_t address, const std::uint8_t* image_bytes) {
    std::uint8_t bytes[16];
    std::memcpy(bytes, image_bytes, 16);
    std::memset(at, ' ', 4);
    put_hex_digits(at + 4, address, 4);
    at[8] = ':';
    for (unsigned i = 0; i < 16; ++i) std::memcpy(at + hex_column + hex_width * i, hex_cells[bytes[i]].data(), 4);
    at[hex_column + hex_width * 7 + 2] = '-';
    at[mark_column] = static_cast<char>(0xF0);
    at[mark_column + 1] = ' ';
    // "." for a byte whose low seven bits are below 0x20, and on a terminal
    // for 0x7F too (0 stands for "no such byte", being a "." already).
    const std::uint8_t also_dot = terminal_safe ? 0x7F : 0x00;
    char chars[16];
    for (unsigned i = 0; i < 16; ++i) {
        std::uint8_t b = bytes[i];
        bool dot = (b & 0x7F) < 0x20 || b == also_dot;
        chars[i] = static_cast<char>(dot ? '.' : b);
    }
    std::memcpy(at + mark_column + 2, chars, 16);
    at[full_line - 1] = '\n';
}


}  // namespace

void dump_record_hex(std::uint16_t start_address) {
    dumped_flag = true;
    // Each line is built in place: the 57 characters of address and hex, the
    // mark, a space, and one character per column up to the last byte.
    constexpr std::size_t longest_line = mark_column + 2 + 16 + 1;
    char local_line[longest_line];
    line_buffer utf8_line;
    unsigned column = start_address % 16;
    std::uint16_t line_base = static_cast<std::uint16_t>(start_address & 0xFFF0);
    std::uint16_t shown_address = start_address;
    const char* shown = terminal_safe ? dump_characters.to_terminal : dump_characters.to_pipe;
    while (body_left()) {
        if (!next_write_shown()) {
            // Quiet mode: this line and the rest are not shown, so they are
            // not built.
            drop_rest();
            break;
        }
        if (column == 0 && !terminal_utf8 && remaining_count() >= 16) {
            const std::uint8_t* whole = take_bytes(16).data();
            if (char* in_place = begin_output_in_place(full_line)) {
                put_full_dump_line(in_place, shown_address, whole);
                end_output_in_place(full_line);
            } else {
                put_full_dump_line(local_line, shown_address, whole);
                write_text(std::string_view(local_line, full_line));
            }
            line_base = static_cast<std::uint16_t>(line_base + 16);
            shown_address = line_base;
            continue;
        }
        const std::span<const std::uint8_t> taken = take_bytes(16 - column);
        const std::uint8_t* bytes = taken.data();
        const auto count = static_cast<unsigned>(taken.size());

        // Straight into standard output's buffer when the line is shown as
        // bytes; built aside for quiet mode and the UTF-8 terminal.
        char* in_place = terminal_utf8 ? nullptr : begin_output_in_place(longest_line);
        char* line = in_place != nullptr ? in_place : local_line;
        std::memset(line, ' ', mark_column);
        line[4] = hex_digits[shown_address >> 12];
        line[5] = hex_digits[(shown_address >> 8) & 0xF];
        line[6] = hex_digits[(shown_address >> 4) & 0xF];
        line[7] = hex_digits[shown_address & 0xF];
        line[8] = ':';
        char* text = line + mark_column + 2;
        for (unsigned c = 0; c < column; ++c) text[c] = ' ';
        if (column <= 7 && column + count > 7) line[hex_column + hex_width * 7 + 2] = '-';
        char* hex = line + hex_column + hex_width * column;
        char* chars = text + column;
        for (unsigned i = 0; i < count; ++i, hex += 3) {
            std::uint8_t b = bytes[i];
            std::memcpy(hex, hex_pairs[b].data(), 2);
            chars[i] = shown[b];
        }
        column += count;
        std::size_t length = mark_column + 2 + column;
        line[length] = '\n';
        if (!terminal_utf8) {
            line[mark_column] = static_cast<char>(0xF0);
            line[mark_column + 1] = ' ';
            if (in_place != nullptr) {
                end_output_in_place(length + 1);
            } else {
                write_text(std::string_view(line, length + 1));
            }
        } else {
            utf8_line.assign(line, mark_column);
            append_mark(utf8_line);
            utf8_line.push_back(' ');
            for (unsigned c = 0; c < column; ++c) append_listing_byte(utf8_line, static_cast<std::uint8_t>(text[c]));
            utf8_line.push_back('\n');
            write_text(utf8_line);
        }
        line_base = static_cast<std::uint16_t>(line_base + 16);
        shown_address = line_base;
        column = 0;
    }
}

void generic_dump(const record_context&) { dump_record_hex(0); }

}  // namespace modpeek
