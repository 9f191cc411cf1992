// LOCSYM, BLKDEF, BLKEND and DEBSYM: the debug records of the early object
// format. LOCSYM lists local symbols of a base, BLKDEF opens a block (such as
// a procedure) and numbers it in the block table, BLKEND closes it, and DEBSYM
// lists symbols whose frame is a base, an external or a block. The odd types
// are read like the even ones: all offsets are 2 bytes.
#include <array>
#include <string_view>

#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/defs/tables.hpp"
#include "records/dump.hpp"
#include "records/handlers.hpp"
#include "records/publics/base_line.hpp"

namespace modpeek {

namespace {

// BLKDEF procedure type, bits 7-5.
constexpr std::uint8_t procedure_undecoded = 0x20;  // bit 5: the rest is dumped
constexpr unsigned not_a_procedure = 0;              // 000
constexpr unsigned near_procedure = 4;               // 100
constexpr unsigned far_procedure = 6;                // 110

// DEBSYM frame information: bits 7-6 the kind of symbol, bits 2-0 the frame
// method.
constexpr std::array<std::string_view, 4> symbol_kind_texts = {"Location ", "", "Near ", "Far "};
constexpr unsigned frame_base = 0;
constexpr unsigned frame_external = 1;
constexpr unsigned frame_block = 2;

// The symbol entries of LOCSYM and DEBSYM, one line each: name, offset and
// type (a type index of 0 shows nothing).
void write_symbol_lines(line_buffer& line) {
    while (body_left()) {
        line.resize(indent);
        append_name(line, "Name ");
        append_word_hex(line, ", offset ");
        append_index_ref(line, ", typedef ", typdef_table, false);
        write_line(line);
    }
}

}  // namespace

void handle_locsym(const record_context&) {
    line_buffer line(indent, ' ');
    write_base_line(line);
    write_symbol_lines(line);
}

void handle_blkdef(const record_context&) {
    line_buffer line(indent, ' ');
    write_base_line(line);
    line.resize(indent);

    // The block's number is its place in the table, empty name or not. The
    // name reaches no further than the record's body: a block name cut by the
    // record's end is shown by DEBSYM as far as BLKDEF showed it.
    check_table_room(block_table);
    store_definition(block_table, name_at_cursor(name_bound::body));
    const std::uint8_t name_length = append_name(line, "Name ");
    append_word_hex(line, ", offset ");
    append_word_hex(line, ", length ");
    write_line(line);
    line.resize(indent);

    const std::uint8_t procedure = read_byte();
    if ((procedure & procedure_undecoded) != 0) {
        dump_record_hex(0);
    } else {
        switch (procedure >> 5) {
            case not_a_procedure:
                line += "Not a procedure";
                break;
            case near_procedure:
                append_word_hex(line, "Near procedure, return addr offset BP+");
                break;
            case far_procedure:
                append_word_hex(line, "Far procedure, return addr offset BP+");
                break;
            default:  // 010: neither shown nor followed by a return address offset
                break;
        }
        // Only a named block carries a type index.
        if (name_length != 0) append_index_ref(line, ", typedef ", typdef_table, false);
    }
    write_line(line);
}

// BLKEND's body is empty: nothing is read, and any byte it does hold is left
// for the walker's check of the remaining count.
void handle_blkend(const record_context&) {}

void handle_debsym(const record_context&) {
    line_buffer line(indent, ' ');
    const std::uint8_t frame_info = read_byte();
    line += symbol_kind_texts[frame_info >> 6];
    switch (frame_info & 7) {
        case frame_base:
            write_base_line(line);
            break;
        case frame_external:
            append_index_ref(line, "External ", extdef_table, false);
            write_line(line);
            break;
        case frame_block:
            append_index_ref(line, "Block ", block_table, false);
            write_line(line);
            break;
        default:
            fatal_exit("*** Illegal frame method.\n");
    }
    write_symbol_lines(line);
}

}  // namespace modpeek
