// The record cursor and the field readers. Every byte of a record's body is
// read through here. The cursor never reads outside the current record: a
// field that runs past the body yields 0 for the missing bytes, and the
// position still moves on by the field's width, so that the walker's check of
// the remaining count reports the record.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "output/format.hpp"
#include "output/line_buffer.hpp"

namespace modpeek {

// The whole input file, byte for byte, from loading to the end of the run.
// Definition tables keep positions in it as the names of their definitions.
inline std::span<const std::uint8_t> file_image;

// Position of the next byte to read, and the end of the readable stretch: the
// byte after the current record's body (its checksum byte). Set by the walker
// before each handler; moved on by the readers. A position beyond `end` means
// a field ran past the body: the count has "wrapped".
struct record_cursor {
    std::uint32_t pos = 0;
    std::uint32_t end = 0;
};
inline record_cursor cursor;

// Body bytes not yet read, as an unsigned 16-bit count: wraps to a large value
// once a field has run past the end of the body.
inline std::uint16_t remaining_count() { return static_cast<std::uint16_t>(cursor.end - cursor.pos); }

// True while unread body bytes are left; false at the end of the body and
// after a field ran past it, so that loops over a body's entries end.
inline bool body_left() { return cursor.pos < cursor.end; }

// True when the whole body was read and nothing beyond it.
inline bool body_consumed() { return cursor.pos == cursor.end; }

// The byte at the position, without reading it (0 past the body).
inline std::uint8_t peek_byte() { return cursor.pos < cursor.end ? file_image[cursor.pos] : 0; }

// Moves the position on by n bytes without reading them.
inline void skip_bytes(std::uint32_t n) { cursor.pos += n; }

// Drops the rest of the body: the remaining count becomes 0.
inline void drop_rest() {
    if (cursor.pos < cursor.end) cursor.pos = cursor.end;
}

// Reads `width` bytes little-endian at the position and moves it on. Bytes
// past the body read as 0; the position moves on by the full width all the
// same.
inline std::uint32_t read_le(unsigned width) {
    std::uint32_t value = 0;
    if (cursor.pos < cursor.end && cursor.end - cursor.pos >= width) {
        const std::uint8_t* p = file_image.data() + cursor.pos;
        for (unsigned i = 0; i < width; ++i) value |= std::uint32_t{p[i]} << (8 * i);
    } else {
        for (unsigned i = 0; i < width; ++i) {
            std::uint32_t at = cursor.pos + i;
            if (at >= cursor.pos && at < cursor.end) value |= std::uint32_t{file_image[at]} << (8 * i);
        }
    }
    cursor.pos += width;
    return value;
}

inline std::uint8_t read_byte() { return static_cast<std::uint8_t>(read_le(1)); }
inline std::uint16_t read_word() { return static_cast<std::uint16_t>(read_le(2)); }
inline std::uint32_t read_triple() { return read_le(3); }
inline std::uint32_t read_dword() { return read_le(4); }

// Appends the label and exactly `digits` hex digits of value in one piece.
// Inline, as the hex appenders below: they run for most fields of the
// listing, and a label that is a literal is then copied with a fixed size.
inline void append_label_hex(line_buffer& line, std::string_view label, std::uint32_t value, unsigned digits) {
    char* at = line.extend(label.size() + digits);
    if (!label.empty()) std::memcpy(at, label.data(), label.size());
    put_hex_digits(at + label.size(), value, digits);
}

// Hex appenders: append the label, read one field, append it in upper-case
// hex ("%02X", "%04X", "%06X", "%08lX") and return it.
std::uint8_t append_byte_hex(line_buffer& line, std::string_view label);
inline std::uint16_t append_word_hex(line_buffer& line, std::string_view label) {
    std::uint16_t v = read_word();
    append_label_hex(line, label, v, 4);
    return v;
}
inline std::uint32_t append_triple_hex(line_buffer& line, std::string_view label) {
    std::uint32_t v = read_triple();
    append_label_hex(line, label, v, 6);
    return v;
}
inline std::uint32_t append_dword_hex(line_buffer& line, std::string_view label) {
    std::uint32_t v = read_dword();
    append_label_hex(line, label, v, 8);
    return v;
}

// Reads a word, a word and a byte and appends them as one 40-bit little-endian
// number in ten hex digits ("%02X%04X%04X" of the byte, second and first word).
// Returns the first word.
std::uint16_t append_public_value(line_buffer& line, std::string_view label);

}  // namespace modpeek
