// Small formatting helpers shared by every line builder: upper-case hex with
// a minimum number of digits, and right-aligned decimal numbers. They append to
// a reused line buffer and never allocate beyond its growth.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace modpeek {

inline constexpr char hex_digits[] = "0123456789ABCDEF";

// Appends value in upper-case hex with at least `digits` digits ("%0*X").
inline void append_hex(std::string& line, std::uint64_t value, int digits) {
    char buf[16];
    int n = 0;
    do {
        buf[n++] = hex_digits[value & 0xF];
        value >>= 4;
    } while (value != 0 && n < 16);
    while (n < digits && n < 16) buf[n++] = '0';
    while (n > 0) line.push_back(buf[--n]);
}

// Appends one byte as two hex digits.
inline void append_hex2(std::string& line, std::uint8_t value) {
    line.push_back(hex_digits[value >> 4]);
    line.push_back(hex_digits[value & 0xF]);
}

// Appends value in decimal, right-aligned in a field of `width` ("%*u").
inline void append_decimal(std::string& line, std::uint64_t value, int width = 0) {
    char buf[24];
    int n = 0;
    do {
        buf[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int pad = width - n; pad > 0; --pad) line.push_back(' ');
    while (n > 0) line.push_back(buf[--n]);
}

// Appends value in decimal with at least `digits` digits, zero-padded ("%02d").
inline void append_decimal_zero(std::string& line, std::uint64_t value, int digits) {
    char buf[24];
    int n = 0;
    do {
        buf[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int pad = digits - n; pad > 0; --pad) line.push_back('0');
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

inline bool is_control_byte(std::uint8_t b) { return (b & 0x7F) < 0x20 || b == 0x7F; }

// Appends one byte of the listing's own 8-bit character set: as it stands, or
// as the UTF-8 form of its code page 437 character on a UTF-8 terminal.
void append_listing_byte(std::string& line, std::uint8_t b);

// Appends bytes that come from the object file (names, comment texts).
void append_file_text(std::string& line, const std::uint8_t* bytes, std::size_t n);

// Appends the 0xF0 mark of the title and the dump.
inline void append_mark(std::string& line) { append_listing_byte(line, 0xF0); }

}  // namespace modpeek
