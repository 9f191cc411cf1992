// Small formatting helpers shared by every line builder: upper-case hex with
// a minimum number of digits, and right-aligned decimal numbers. They append to
// a reused line buffer and never allocate beyond its growth.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "output/line_buffer.hpp"
#include <string_view>

namespace modpeek {

inline constexpr char hex_digits[] = "0123456789ABCDEF";

// Appends value in upper-case hex with at least `digits` digits ("%0*X").
inline void append_hex(line_buffer& line, std::uint64_t value, int digits) {
    // As many digits as the field's width, or as the value needs when it is
    // wider; written from the right into a small buffer and appended at once,
    // since this runs for nearly every field of the listing.
    int n = digits < 1 ? 1 : digits > 16 ? 16 : digits;
    while (n < 16 && (value >> (4 * n)) != 0) ++n;
    char buf[16];
    for (int i = n - 1; i >= 0; --i) {
        buf[i] = hex_digits[value & 0xF];
        value >>= 4;
    }
    line.append(buf, static_cast<std::size_t>(n));
}

// Writes s at `at` and returns the position after it. The caller owns a
// buffer large enough for what it puts there.
inline char* put_chars(char* at, std::string_view s) {
    if (!s.empty()) std::memcpy(at, s.data(), s.size());
    return at + s.size();
}

// Writes exactly `digits` upper-case hex digits of value at `at` and returns
// the position after them.
inline char* put_hex_digits(char* at, std::uint32_t value, unsigned digits) {
    for (unsigned i = digits; i-- > 0;) {
        at[i] = hex_digits[value & 0xF];
        value >>= 4;
    }
    return at + digits;
}

// A short run of labels and hex fields put together on the stack and then
// appended to a line buffer in one piece: for the lines that make up most of
// a large listing (line numbers, fix-ups). put_flush() appends it; a put that
// would not fit appends what is held first, so nothing is ever cut.
struct line_piece {
    line_buffer* line = nullptr;
    std::size_t size = 0;
    char bytes[96];  // left uninitialized: only bytes[0, size) are ever read
};

inline void put_start(line_piece& p, line_buffer& line) {
    p.line = &line;
    p.size = 0;
}

inline void put_flush(line_piece& p) {
    p.line->append(p.bytes, p.size);
    p.size = 0;
}

inline void put_text(line_piece& p, std::string_view s) {
    if (p.size + s.size() > sizeof p.bytes) {
        put_flush(p);
        if (s.size() > sizeof p.bytes) {
            p.line->append(s);
            return;
        }
    }
    p.size = static_cast<std::size_t>(put_chars(p.bytes + p.size, s) - p.bytes);
}

// Upper-case hex digits of value, at least `digits` of them ("%0*X").
inline void put_hex(line_piece& p, std::uint32_t value, unsigned digits) {
    unsigned n = digits;
    while (n < 8 && (value >> (4 * n)) != 0) ++n;
    if (p.size + n > sizeof p.bytes) put_flush(p);
    p.size = static_cast<std::size_t>(put_hex_digits(p.bytes + p.size, value, n) - p.bytes);
}

// Appends one byte as two hex digits.
inline void append_hex2(line_buffer& line, std::uint8_t value) {
    const char digits[2] = {hex_digits[value >> 4], hex_digits[value & 0xF]};
    line.append(digits, 2);
}

// Appends value in decimal, right-aligned in a field of `width` ("%*u").
inline void append_decimal(line_buffer& line, std::uint64_t value, int width = 0) {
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
inline void append_decimal_zero(line_buffer& line, std::uint64_t value, int digits) {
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
void append_listing_byte(line_buffer& line, std::uint8_t b);

// Appends bytes that come from the object file (names, comment texts).
void append_file_text(line_buffer& line, const std::uint8_t* bytes, std::size_t n);

// Appends the 0xF0 mark of the title and the dump.
inline void append_mark(line_buffer& line) { append_listing_byte(line, 0xF0); }

}  // namespace modpeek
