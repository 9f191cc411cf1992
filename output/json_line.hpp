// One line of JSON Lines output, built in a line buffer: an object with its
// keys and values in the order they are put, arrays and objects nested in
// it. Numbers are decimal, names from the file are bytes, written so that the
// line is always valid UTF-8 (in fact plain ASCII) and every byte can be
// recovered: 0x20-0x7E stand as themselves (with " and \ escaped), every
// other byte is \u00XX, whose code point is the byte. Nothing is allocated
// per value: the buffer grows only for a line longer than any before it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "output/format.hpp"
#include "output/line_buffer.hpp"

namespace modpeek {

namespace json_detail {

// Bytes a byte takes in a JSON string: 1 as itself, 2 for \" and \\, 6 for
// \u00XX.
constexpr std::array<std::uint8_t, 256> make_escape_widths() {
    std::array<std::uint8_t, 256> w{};
    for (unsigned b = 0; b < 256; ++b) w[b] = (b >= 0x20 && b <= 0x7E) ? 1 : 6;
    w['"'] = 2;
    w['\\'] = 2;
    return w;
}
inline constexpr std::array<std::uint8_t, 256> escape_widths = make_escape_widths();

inline constexpr char lower_hex[] = "0123456789abcdef";

}  // namespace json_detail

class json_line {
public:
    // The line so far, without its newline.
    std::string_view view() const { return text_.view(); }
    line_buffer& text() { return text_; }

    // Starts a new object whose first key is "kind".
    void start(std::string_view kind) {
        text_.clear();
        text_.append("{\"kind\":\"");
        text_.append(kind);
        text_.push_back('"');
    }
    // Ends the object and the line.
    void finish() {
        text_.push_back('}');
        text_.push_back('\n');
    }

    // Keyed values. Keys are the program's own words and need no escaping.
    void number(std::string_view key, std::uint64_t value) {
        put_key(key);
        append_decimal(text_, value);
    }
    void signed_number(std::string_view key, std::int64_t value) {
        put_key(key);
        if (value < 0) {
            text_.push_back('-');
            append_decimal(text_, static_cast<std::uint64_t>(-(value + 1)) + 1u);
        } else {
            append_decimal(text_, static_cast<std::uint64_t>(value));
        }
    }
    void boolean(std::string_view key, bool value) {
        put_key(key);
        text_.append(value ? std::string_view("true") : std::string_view("false"));
    }
    void null(std::string_view key) {
        put_key(key);
        text_.append("null");
    }
    // A word of the program's own vocabulary (plain ASCII, no " or \).
    void word(std::string_view key, std::string_view value) {
        put_key(key);
        text_.push_back('"');
        text_.append(value);
        text_.push_back('"');
    }
    // Bytes from the file, as a string that keeps every byte (see above).
    void bytes(std::string_view key, const std::uint8_t* data, std::size_t n) {
        put_key(key);
        put_bytes(data, n);
    }
    // Bytes as a string of upper-case hex digits, two a byte, as the listing
    // writes them.
    void hex(std::string_view key, const std::uint8_t* data, std::size_t n) {
        put_key(key);
        text_.push_back('"');
        char* at = text_.extend(2 * n);
        for (std::size_t k = 0; k < n; ++k) {
            std::memcpy(at, hex_pairs[data[k]].data(), 2);
            at += 2;
        }
        text_.push_back('"');
    }

    // Nesting: an object or an array as the value of a key, or as the next
    // element of the array that is open.
    void open_object(std::string_view key) {
        put_key(key);
        text_.push_back('{');
    }
    void open_object() {
        put_separator();
        text_.push_back('{');
    }
    void close_object() { text_.push_back('}'); }
    void open_array(std::string_view key) {
        put_key(key);
        text_.push_back('[');
    }
    void close_array() { text_.push_back(']'); }
    // A number as the next element of the open array.
    void element(std::uint64_t value) {
        put_separator();
        append_decimal(text_, value);
    }

    // A string of bytes as the next element of the open array.
    void element_bytes(const std::uint8_t* data, std::size_t n) {
        put_separator();
        put_bytes(data, n);
    }

    // The string of bytes alone, as a value put after put_key.
    void put_bytes(const std::uint8_t* data, std::size_t n) {
        // Room for the worst case, then cut back to what was written.
        const std::size_t base = text_.size();
        char* const first = text_.extend(6 * n + 2);
        char* at = first;
        *at++ = '"';
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint8_t b = data[k];
            switch (json_detail::escape_widths[b]) {
                case 1: *at++ = static_cast<char>(b); break;
                case 2:
                    *at++ = '\\';
                    *at++ = static_cast<char>(b);
                    break;
                default:
                    std::memcpy(at, "\\u00", 4);
                    at[4] = json_detail::lower_hex[b >> 4];
                    at[5] = json_detail::lower_hex[b & 15u];
                    at += 6;
                    break;
            }
        }
        *at++ = '"';
        text_.set_size(base + static_cast<std::size_t>(at - first));
    }

    void put_key(std::string_view key) {
        put_separator();
        char* at = text_.extend(key.size() + 3);
        at[0] = '"';
        std::memcpy(at + 1, key.data(), key.size());
        at[key.size() + 1] = '"';
        at[key.size() + 2] = ':';
    }

private:
    void put_separator() {
        const char last = text_.back();
        if (last != '{' && last != '[') text_.push_back(',');
    }

    line_buffer text_;
};

}  // namespace modpeek
