// LINNUM, LINSYM and LINSY32: source line numbers tied to code offsets. LINNUM
// gives them for a segment (its head line is the base of PUBDEF), LINSYM for
// a symbol named through `namdef`. Each entry is a 2-byte line number and an
// offset of 2 bytes, or of 4 bytes in the 32-bit forms (0x95, 0xC5).
#include <cstring>
#include <string_view>

#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/context.hpp"
#include "records/defs/tables.hpp"
#include "records/handlers.hpp"
#include "records/publics/base_line.hpp"

namespace modpeek {

namespace {

constexpr std::uint8_t continued_instance = 0x01;  // flags bit 0

// One line per line-number entry: "Line #" (LINNUM) or "Line # " (LINSYM),
// the line number, then the offset. An entry cut by the end of the body is
// shown with its missing bytes as 0; the position has then run past the body,
// the loop ends and the walker reports the record.
void write_entries(std::string_view label) {
    // Line-number records can make up a good part of a large listing, so each
    // entry's line is put together in one piece, in standard output's buffer
    // itself when it is shown.
    constexpr std::size_t longest_label = 8;
    label = label.substr(0, longest_label);
    char aside[indent + longest_label + 4 + 9 + 8 + 1];
    while (body_left()) {
        if (!next_write_shown()) {
            // Quiet mode: the entries left are read as the loop would read
            // them, whole, without their lines.
            const std::uint32_t entry = record_is_32bit ? 6 : 4;
            const std::uint32_t left = remaining_count();
            skip_bytes((left + entry - 1) / entry * entry);
            break;
        }
        char* in_place = begin_output_in_place(sizeof aside);
        char* text = in_place != nullptr ? in_place : aside;
        std::memset(text, ' ', indent);
        char* end = put_chars(text + indent, label);
        end = put_hex_digits(end, read_word(), 4);
        end = put_chars(end, ", offset ");
        if (record_is_32bit) {
            end = put_hex_digits(end, read_dword(), 8);
        } else {
            end = put_hex_digits(end, read_word(), 4);
        }
        *end++ = '\n';
        std::size_t used = static_cast<std::size_t>(end - text);
        if (in_place != nullptr) {
            end_output_in_place(used);
        } else {
            write_text(std::string_view(text, used));
        }
    }
}

}  // namespace

void handle_linnum(const record_context&) {
    line_buffer line(indent, ' ');
    write_base_line(line);
    write_entries("Line #");
}

void handle_linsym(const record_context&) {
    line_buffer line(indent, ' ');
    std::uint8_t flags = read_byte();
    line += (flags & continued_instance) != 0 ? "Continued instance" : "New instance";
    // Bits 7-1 are reserved and must be 0; others are shown, not refused.
    std::uint8_t reserved = flags & static_cast<std::uint8_t>(~continued_instance);
    if (reserved != 0) {
        line += "*** Unknown flag value *** ";
        append_hex2(line, reserved);
    }
    append_index_ref(line, ", Public Name ", namdef, false);
    write_line(line);
    write_entries("Line # ");
}

}  // namespace modpeek
