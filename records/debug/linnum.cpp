// LINNUM, LINSYM and LINSY32: source line numbers tied to code offsets. LINNUM
// gives them for a segment (its head line is the base of PUBDEF), LINSYM for
// a symbol named through `namdef`. Each entry is a 2-byte line number and an
// offset of 2 bytes, or of 4 bytes in the 32-bit forms (0x95, 0xC5).
#include <string_view>

#include "driver/walker.hpp"
#include "output/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/debug/base_line.hpp"
#include "records/defs/tables.hpp"
#include "records/handlers.hpp"

namespace modpeek {

namespace {

constexpr std::uint8_t continued_instance = 0x01;  // flags bit 0

// One line per line-number entry: "Line #" (LINNUM) or "Line # " (LINSYM),
// the line number, then the offset. An entry cut by the end of the body is
// shown with its missing bytes as 0; the position has then run past the body,
// the loop ends and the walker reports the record.
void write_entries(std::string& line, std::string_view label) {
    while (body_left()) {
        line.resize(indent);
        append_word_hex(line, label);
        if (record_is_32bit) {
            append_dword_hex(line, ", offset ");
        } else {
            append_word_hex(line, ", offset ");
        }
        write_line(line);
    }
}

}  // namespace

void handle_linnum() {
    std::string line(indent, ' ');
    write_base_line(line);
    write_entries(line, "Line #");
}

void handle_linsym() {
    std::string line(indent, ' ');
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
    write_entries(line, "Line # ");
}

}  // namespace modpeek
