// The record cursor and the field readers. Every byte of a record's body is
// read through here: as fields, as a span of the rest of the body, or as a
// counted name taken where it stands; the walker reads the type bytes, length
// words and checksums through the image readers below. The cursor never reads
// outside the current record (only a counted name taken with the image as its
// bound reaches beyond it, where its field's rule says so): a field that runs
// past the body yields 0 for the missing bytes, and the position still moves
// on by the field's width, so that the walker's check of the remaining count
// reports the record.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "output/format.hpp"
#include "output/line_buffer.hpp"

namespace modpeek {

// The whole input file, byte for byte, from loading to the end of the run.
// Definition tables refer to the counted names that stand in it.
inline std::span<const std::uint8_t> file_image;

// A position in the file image, or a count of its bytes: as wide as the image
// can be (64 bits on a 64-bit host), so that in a file of 4 GiB or more no
// position, count or offset wraps at 2^32.
using image_pos = std::size_t;

// Position of the next byte to read, and the end of the readable stretch: the
// byte after the current record's body (its checksum byte). Set by the walker
// before each handler; moved on by the readers. A position beyond `end` means
// a field ran past the body: the count has "wrapped".
struct record_cursor {
    image_pos pos = 0;
    image_pos end = 0;
};
inline record_cursor cursor;

// Reads of the file image itself, for the walker, which finds the records and
// their length words and checksums: the byte at `pos` (0 at or beyond the
// image's end), and the `n` bytes from `pos`, cut at the image's end.
inline std::uint8_t image_byte(image_pos pos) { return pos < file_image.size() ? file_image[pos] : 0; }
inline std::span<const std::uint8_t> image_bytes(image_pos pos, image_pos n) {
    if (pos >= file_image.size()) return {};
    return file_image.subspan(pos, std::min<std::size_t>(n, file_image.size() - pos));
}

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

// True once a field has run past the end of the body.
inline bool ran_past_body() { return cursor.pos > cursor.end; }

// The body bytes from the position to the end of the body, without reading
// them: empty at the end of the body and once a field has run past it.
inline std::span<const std::uint8_t> body_rest() {
    if (cursor.pos >= cursor.end) return {};
    return {file_image.data() + cursor.pos, cursor.end - cursor.pos};
}

// Reads up to `n` bytes of the rest of the body in place and moves the
// position on by as many as it returns.
inline std::span<const std::uint8_t> take_bytes(std::uint32_t n) {
    const image_pos at = cursor.pos;
    if (at >= cursor.end) return {};
    const image_pos count = std::min<image_pos>(n, cursor.end - at);
    cursor.pos = at + count;
    return {file_image.data() + at, count};
}

// Puts the position back at `pos`, where it stood earlier in the current
// record: a decoder that looked ahead reads the same fields again.
inline void return_to(image_pos pos) { cursor.pos = pos; }

// Moves the position on by n bytes without reading them.
inline void skip_bytes(std::uint32_t n) { cursor.pos += n; }

// Drops the rest of the body: the remaining count becomes 0.
inline void drop_rest() {
    if (cursor.pos < cursor.end) cursor.pos = cursor.end;
}

// Puts the position at the end of the body, back from beyond it too when a
// field ran past: the record counts as read exactly. For a body read in place
// (through body_rest) whose shortness the listing does not report.
inline void settle_at_end() { cursor.pos = cursor.end; }

// Marks a short read: the body ended before a count that it gave was
// satisfied. The position moves beyond the end (it stays where it is when a
// field ran past already), so that the walker reports the record as not read
// exactly.
inline void mark_short_read() {
    if (cursor.pos == cursor.end) ++cursor.pos;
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
            image_pos at = cursor.pos + i;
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

// An OMF index is one byte, or two when the first has bit 7 set: then the
// first byte's low 7 bits are the high bits of the value and the second byte
// its low 8 bits. Every reader of an index decodes it here.
inline bool index_is_two_bytes(std::uint8_t first) { return (first & 0x80) != 0; }
inline std::uint16_t index_value(std::uint8_t first, std::uint8_t second) {
    if (!index_is_two_bytes(first)) return first;
    return static_cast<std::uint16_t>(((first & 0x7F) << 8) | second);
}

// Reads an OMF index at the position.
inline std::uint16_t read_index() {
    std::uint8_t first = read_byte();
    if (!index_is_two_bytes(first)) return first;
    return index_value(first, read_byte());
}

// Decodes the OMF index at `at` in `bytes` into `value` and moves `at` past
// it; false, with `value` unset, when the bytes end before the index does.
inline bool decode_index(std::span<const std::uint8_t> bytes, std::size_t& at, std::uint16_t& value) {
    if (at >= bytes.size()) return false;
    const std::uint8_t first = bytes[at];
    if (!index_is_two_bytes(first)) {
        value = first;
        ++at;
        return true;
    }
    if (bytes.size() - at < 2) return false;
    value = index_value(first, bytes[at + 1]);
    at += 2;
    return true;
}

// A reference to a counted name where it stands: `bytes` points at its length
// byte, and `available` is the number of bytes from there to the end of the
// block that holds it (the record's body, the file image, or a table of names
// built in), so that a length byte running past that block is never followed
// beyond it. The name is measured once, when the reference is made (when the
// name is defined), not at each reference: `length` is its length byte (0
// with no bytes), `shown` the number of its characters that the listing
// shows, those before the first NUL byte and inside the block.
struct name_ref {
    const std::uint8_t* bytes = nullptr;
    image_pos available = 0;
    std::uint8_t length = 0;
    std::uint8_t shown = 0;
};

// The reference to the counted name at `bytes`, of which `available` bytes
// (the length byte included) lie inside the block that holds it, measured.
inline name_ref measure_name(const std::uint8_t* bytes, image_pos available) {
    if (available == 0) return {bytes, 0, 0, 0};
    const std::uint8_t length = bytes[0];
    std::size_t n = std::min<image_pos>(length, available - 1);
    if (const void* nul = std::memchr(bytes + 1, 0, n)) {
        n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - (bytes + 1));
    }
    return {bytes, available, length, static_cast<std::uint8_t>(n)};
}

// The bytes of a counted name, every one its length byte counts inside the
// block that holds it: a NUL byte is a byte of the name like any other (the
// listing shows a name up to its first NUL, but a linker, the checks of names
// defined twice and --json take the whole counted name). Empty for a name of
// no bytes.
inline std::span<const std::uint8_t> name_bytes(name_ref name) {
    if (name.bytes == nullptr || name.available == 0) return {};
    return {name.bytes + 1, std::min<image_pos>(name.length, name.available - 1)};
}

// The same bytes as characters.
inline std::string_view name_text(name_ref name) {
    const std::span<const std::uint8_t> b = name_bytes(name);
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// The single shared counted name of length 0.
name_ref empty_name();

// The counted name whose length byte is at `pos` in the file image, reaching
// to the image's end; the empty name when `pos` lies at or beyond the end.
inline name_ref name_in_image(image_pos pos) {
    if (pos >= file_image.size()) return empty_name();
    return measure_name(file_image.data() + pos, file_image.size() - pos);
}

// How far a counted name taken at the cursor may reach: to the end of the
// record's body, or to the end of the file image (a name that the record's end
// cuts off then goes on into the bytes after the body).
enum class name_bound : std::uint8_t { body, image };

// The counted name at the position, without reading it; the empty name when
// the position lies at or beyond the end of the bound.
inline name_ref name_at_cursor(name_bound bound) {
    if (bound == name_bound::image) return name_in_image(cursor.pos);
    std::span<const std::uint8_t> rest = body_rest();
    if (rest.empty()) return empty_name();
    return measure_name(rest.data(), rest.size());
}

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
// Returns the two words as one 32-bit offset.
std::uint32_t append_public_value(line_buffer& line, std::string_view label);

}  // namespace modpeek
