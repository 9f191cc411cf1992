// Small formatting helpers shared by every line builder: upper-case hex with
// a minimum number of digits, and right-aligned decimal numbers. They append to
// a reused line buffer and never allocate beyond its growth.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include <string_view>

#include "output/line_buffer.hpp"

namespace modpeek {

// The indent of every line of a record's body.
inline constexpr std::size_t indent = 9;

inline constexpr char hex_digits[] = "0123456789ABCDEF";

// The two hex digits of every byte value.
constexpr std::array<std::array<char, 2>, 256> make_hex_pairs() {
    std::array<std::array<char, 2>, 256> t{};
    for (std::size_t b = 0; b < 256; ++b) t[b] = {hex_digits[b >> 4], hex_digits[b & 0xF]};
    return t;
}

inline constexpr auto hex_pairs = make_hex_pairs();

// Writes exactly `digits` upper-case hex digits of value at `at` and returns
// the position after them.
inline char* put_hex_digits(char* at, std::uint64_t value, unsigned digits) {
    unsigned i = digits;
    for (; i >= 2; i -= 2, value >>= 8) std::memcpy(at + i - 2, hex_pairs[value & 0xFF].data(), 2);
    if (i == 1) at[0] = hex_digits[value & 0xF];
    return at + digits;
}

// Appends value in upper-case hex with at least `digits` digits ("%0*X"):
// as many as the field's width, or as the value needs when it is wider.
inline void append_hex(line_buffer& line, std::uint64_t value, int digits) {
    unsigned n = digits < 1 ? 1u : digits > 16 ? 16u : static_cast<unsigned>(digits);
    while (n < 16 && (value >> (4 * n)) != 0) ++n;
    put_hex_digits(line.extend(n), value, n);
}

// Writes s at `at` and returns the position after it. The caller owns a
// buffer large enough for what it puts there.
inline char* put_chars(char* at, std::string_view s) {
    if (!s.empty()) std::memcpy(at, s.data(), s.size());
    return at + s.size();
}

// Appends one byte as two hex digits.
inline void append_hex2(line_buffer& line, std::uint8_t value) {
    std::memcpy(line.extend(2), hex_pairs[value].data(), 2);
}

// Appends value in decimal, right-aligned in a field of `width` filled with
// `fill` on the left: "%*u" with a space, "%0*u" with '0'.
inline void append_decimal(line_buffer& line, std::uint64_t value, int width = 0, char fill = ' ') {
    char buf[24];
    int n = 0;
    do {
        buf[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int pad = width - n; pad > 0; --pad) line.push_back(fill);
    while (n > 0) line.push_back(buf[--n]);
}

}  // namespace modpeek

namespace modpeek {

// How bytes taken from the object file are shown. For pipes and files every
// byte goes out as it stands. When standard output is a terminal, control
// codes (0x00-0x1F, 0x7F, 0x80-0x9F) are shown as "." so that a hostile file
// cannot drive the terminal; and when the terminal speaks UTF-8, the bytes
// 0x80-0xFF (the 0xF0 marks included) are shown as the characters of code
// page 437, as on the consoles the listing was designed for.
inline bool terminal_safe = false;
inline bool terminal_utf8 = false;

// Appends one byte of the listing's own 8-bit character set: as it stands, or
// as the UTF-8 form of its code page 437 character on a UTF-8 terminal.
void append_listing_byte(line_buffer& line, std::uint8_t b);

// Appends bytes that come from the object file (names, comment texts): as
// they stand, or in their terminal-safe form on a terminal.
void append_terminal_text(line_buffer& line, const std::uint8_t* bytes, std::size_t n);
inline void append_file_text(line_buffer& line, const std::uint8_t* bytes, std::size_t n) {
    if (terminal_safe) {
        append_terminal_text(line, bytes, n);
    } else {
        line.append(reinterpret_cast<const char*>(bytes), n);
    }
}

// Appends a name from the file for a line of text that holds one fact: a
// control byte (0x00-0x1F, 0x7F, 0x80-0x9F) as "\xNN" and a backslash as
// "\\", so that no byte of the name ends the line or drives a terminal and
// the name can be read back; the bytes 0xA0-0xFF are no control codes and
// stand as they are (as code page 437 characters on a UTF-8 terminal).
void append_escaped_text(line_buffer& line, const std::uint8_t* bytes, std::size_t n);

// Appends the name of a file (a path as given, most often UTF-8) escaped as
// append_escaped_text escapes a name: control bytes as "\xNN" and a backslash
// as "\\". A byte 0x80-0x9F that belongs to a well-formed UTF-8 character
// of U+00A0 or above stands as it is, so that "Ärger.obj" reads as given;
// the UTF-8 forms of the C1 controls (C2 80 to C2 9F) are escaped byte by
// byte.
void append_escaped_file_name(line_buffer& line, std::string_view name);

// Appends the 0xF0 mark of the title and the dump.
inline void append_mark(line_buffer& line) { append_listing_byte(line, 0xF0); }

}  // namespace modpeek
