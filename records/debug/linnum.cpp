// LINNUM, LINSYM and LINSY32: source line numbers tied to code offsets. LINNUM
// gives them for a segment (its head line is the base of PUBDEF), LINSYM for
// a symbol named through `namdef`. Each entry is a 2-byte line number and an
// offset of 2 bytes, or of 4 bytes in the 32-bit forms (0x95, 0xC5).
// The record is read into its value first (records/debug/line_numbers.hpp);
// the observers hear it, and the listing renders it (quiet mode only where a
// line of it is brought out).
#include <cstring>
#include <string_view>

#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/context.hpp"
#include "records/debug/line_numbers.hpp"
#include "records/defs/tables.hpp"
#include "records/handlers.hpp"
#include "records/observer.hpp"
#include "records/publics/base_line.hpp"

namespace modpeek {

void read_line_numbers(line_number_record& record, bool symbol, bool is_32bit) {
    record.symbol = symbol;
    record.is_32bit = is_32bit;
    if (symbol) {
        record.base = {};
        record.flags = read_byte();
        record.public_name = read_index();
    } else {
        record.base = read_base();
        record.flags = 0;
        record.public_name = 0;
    }
    record.entries_at = cursor.pos;
    record.body_end = cursor.end;
    record.entry_count = 0;
    if (body_left()) {
        // Whole entries, the last one perhaps cut by the end of the body.
        const std::uint32_t entry = record.entry_size();
        record.entry_count = (remaining_count() + entry - 1) / entry;
        skip_bytes(record.entry_count * entry);
    }
}

namespace {

// The record's value, of fixed size, reused from one record to the next.
line_number_record decoded_lines;

// One line per line-number entry: "Line #" (LINNUM) or "Line # " (LINSYM),
// the line number, then the offset. An entry cut by the end of the body is
// shown with its missing bytes as 0.
void write_entries(const line_number_record& record, std::string_view label) {
    // Line-number records can make up a good part of a large listing, so each
    // entry's line is put together in one piece, in standard output's buffer
    // itself when it is shown.
    constexpr std::size_t longest_label = 8;
    label = label.substr(0, longest_label);
    char aside[indent + longest_label + 4 + 9 + 8 + 1];
    const unsigned offset_digits = record.is_32bit ? 8 : 4;
    for (std::uint32_t k = 0; k < record.entry_count; ++k) {
        // Quiet mode: the entries left have no lines.
        if (!next_write_shown()) break;
        const line_number_entry e = record.entry(k);
        char* in_place = begin_output_in_place(sizeof aside);
        char* text = in_place != nullptr ? in_place : aside;
        std::memset(text, ' ', indent);
        char* end = put_chars(text + indent, label);
        end = put_hex_digits(end, e.line, 4);
        end = put_chars(end, ", offset ");
        end = put_hex_digits(end, e.offset, offset_digits);
        *end++ = '\n';
        std::size_t used = static_cast<std::size_t>(end - text);
        if (in_place != nullptr) {
            end_output_in_place(used);
        } else {
            write_text(std::string_view(text, used));
        }
    }
}

// LINSYM's head line: its flags and its symbol.
void write_symbol_line(const line_number_record& record) {
    line_buffer line(indent, ' ');
    line += record.continued() ? "Continued instance" : "New instance";
    // Bits 7-1 are reserved and must be 0; others are shown, not refused.
    if (record.reserved_flags() != 0) {
        line += "*** Unknown flag value *** ";
        append_hex2(line, record.reserved_flags());
    }
    append_index_name(line, ", Public Name ", namdef, record.public_name);
    write_line(line);
}

}  // namespace

void handle_linnum(const record_context& record) {
    line_number_record& r = decoded_lines;
    read_line_numbers(r, false, record.is_32bit);
    if (observer_count != 0) {
        notify_base(r.base);
        notify([&](record_observer& o) { o.on_line_numbers(r); });
    }
    // Quiet mode builds no line that it would drop; nothing here is forced.
    if (!next_write_shown()) return;
    line_buffer line(indent, ' ');
    write_base_line(line, r.base);
    write_entries(r, "Line #");
}

void handle_linsym(const record_context& record) {
    line_number_record& r = decoded_lines;
    read_line_numbers(r, true, record.is_32bit);
    notify([&](record_observer& o) { o.on_index(namdef, r.public_name, zero_index::refused); });
    notify([&](record_observer& o) { o.on_line_numbers(r); });
    if (!next_write_shown()) return;
    write_symbol_line(r);
    write_entries(r, "Line # ");
}

}  // namespace modpeek
