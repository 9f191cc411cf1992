#include "output/format.hpp"

#include <array>

namespace modpeek {

namespace {

// Unicode code points of the code page 437 characters 0x80 to 0xFF.
constexpr std::array<char16_t, 128> cp437_upper = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

bool is_control_byte(std::uint8_t b) { return (b & 0x7F) < 0x20 || b == 0x7F; }

constexpr char hex_digits[] = "0123456789ABCDEF";

void append_escaped_byte(line_buffer& line, std::uint8_t b) {
    line += '\\';
    line += 'x';
    line += hex_digits[b >> 4];
    line += hex_digits[b & 0x0F];
}

// The length of the well-formed UTF-8 character at bytes[0] (a lead byte
// 0xC2-0xF4), or 0 when the bytes there are none.
std::size_t utf8_length(const std::uint8_t* bytes, std::size_t n) {
    const std::uint8_t lead = bytes[0];
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    } else {
        return 0;
    }
    if (length > n) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) return 0;
    }
    // The shortest forms only: E0 needs A0 or above after it, F0 90 or above.
    if (lead == 0xE0 && bytes[1] < 0xA0) return 0;
    if (lead == 0xF0 && bytes[1] < 0x90) return 0;
    if (lead == 0xF4 && bytes[1] > 0x8F) return 0;
    return length;
}

}  // namespace

void append_escaped_text(line_buffer& line, const std::uint8_t* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = bytes[i];
        if (is_control_byte(b)) {
            append_escaped_byte(line, b);
        } else if (b == '\\') {
            line += "\\\\";
        } else if (terminal_utf8) {
            append_listing_byte(line, b);
        } else {
            line.push_back(static_cast<char>(b));
        }
    }
}

void append_escaped_file_name(line_buffer& line, std::string_view name) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    const std::size_t n = name.size();
    for (std::size_t i = 0; i < n;) {
        const std::uint8_t b = bytes[i];
        if (b >= 0x80) {
            const std::size_t length = utf8_length(bytes + i, n - i);
            // C2 80 to C2 9F: the C1 controls, U+0080 to U+009F.
            if (length == 2 && b == 0xC2 && bytes[i + 1] < 0xA0) {
                append_escaped_byte(line, b);
                append_escaped_byte(line, bytes[i + 1]);
                i += 2;
                continue;
            }
            if (length != 0) {
                line.append(name.data() + i, length);
                i += length;
                continue;
            }
        }
        if (is_control_byte(b)) {
            append_escaped_byte(line, b);
        } else if (b == '\\') {
            line += "\\\\";
        } else {
            line.push_back(static_cast<char>(b));
        }
        ++i;
    }
}

void append_listing_byte(line_buffer& line, std::uint8_t b) {
    if (b < 0x80 || !terminal_utf8) {
        line.push_back(static_cast<char>(b));
        return;
    }
    char16_t cp = cp437_upper[b - 0x80u];
    if (cp < 0x800) {
        line.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    } else {
        line.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        line.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    }
    line.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
}

void append_terminal_text(line_buffer& line, const std::uint8_t* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) append_listing_byte(line, is_control_byte(bytes[i]) ? '.' : bytes[i]);
}

}  // namespace modpeek
