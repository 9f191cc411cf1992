// LOCSYM, BLKDEF, BLKEND and DEBSYM: the debug records of the early object
// format. LOCSYM lists local symbols of a base, BLKDEF opens a block (such as
// a procedure) and numbers it in the block table, BLKEND closes it, and DEBSYM
// lists symbols whose frame is a base, an external or a block. The odd types
// are read like the even ones: all offsets are 2 bytes. Each record is read
// into its value first (records/debug/block_records.hpp); the observers hear
// it, and the listing renders it outside quiet mode.
#include <array>
#include <string_view>

#include "input/cursor.hpp"
#include "records/debug/block_records.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/defs/tables.hpp"
#include "records/dump.hpp"
#include "records/handlers.hpp"
#include "records/observer.hpp"
#include "records/publics/base_line.hpp"

namespace modpeek {

namespace {

// DEBSYM's kinds of symbol, by bits 7-6 of its frame information.
constexpr std::array<std::string_view, 4> symbol_kind_texts = {"Location ", "", "Near ", "Far "};

// The values, their room kept from one record to the next.
symbols_record decoded_symbols;
block_record decoded_block;

void read_symbols(std::vector<debug_symbol>& symbols) {
    symbols.clear();
    while (body_left()) {
        debug_symbol& s = symbols.emplace_back();
        s.at = cursor.pos;
        s.name = name_at_cursor(name_bound::body);
        skip_bytes(1u + s.name.length);
        s.offset = read_word();
        s.type = read_index();
    }
}

// The symbol entries, one line each: name, offset and type (a type index of
// 0 shows nothing).
void write_symbol_lines(line_buffer& line, const std::vector<debug_symbol>& symbols) {
    for (const debug_symbol& s : symbols) {
        line.resize(indent);
        line += "Name ";
        append_name_text(line, s.name);
        append_label_hex(line, ", offset ", s.offset, 4);
        append_index_name(line, ", typedef ", typdef_table, s.type);
        write_line(line);
    }
}

void notify_symbols(const symbols_record& record) {
    if (observer_count == 0) return;
    for (const debug_symbol& s : record.symbols)
        notify([&](record_observer& o) { o.on_index(typdef_table, s.type, zero_index::refused); });
    notify([&](record_observer& o) { o.on_symbols_record(record); });
}

}  // namespace

void read_symbols_record(symbols_record& record, bool debsym) {
    record.debsym = debsym;
    record.frame_info = 0;
    record.base = {};
    record.frame_index = 0;
    record.illegal_frame = false;
    record.symbols.clear();
    if (debsym) {
        record.frame_info = read_byte();
        switch (record.frame_method()) {
            case symbols_record::frame_base: record.base = read_base(); break;
            case symbols_record::frame_external:
            case symbols_record::frame_block: record.frame_index = read_index(); break;
            default: record.illegal_frame = true; return;
        }
    } else {
        record.base = read_base();
    }
    read_symbols(record.symbols);
}

void read_block_record(block_record& record) {
    record = block_record{};
    record.base = read_base();
    record.table_full = table_full(block_table);
    if (record.table_full) return;
    // The block's number is its place in the table, empty name or not. The
    // name reaches no further than the record's body: a block name cut by the
    // record's end is shown by DEBSYM as far as BLKDEF showed it.
    const defined_entry d = define_name_at_cursor(block_table, name_at_cursor(name_bound::body));
    record.name = d.name;
    record.entry = d.number;
    record.offset = read_word();
    record.length = read_word();
    record.procedure = read_byte();
    if (record.undecoded()) return;
    const unsigned type = record.procedure_type();
    if (type == block_record::near_procedure || type == block_record::far_procedure) record.return_offset = read_word();
    // Only a named block carries a type index.
    record.has_type = record.name.length != 0;
    if (record.has_type) record.type = read_index();
}

void handle_locsym(const record_context&) {
    symbols_record& r = decoded_symbols;
    read_symbols_record(r, false);
    notify_base(r.base);
    notify_symbols(r);
    // Nothing is forced: quiet mode builds no line.
    if (!next_write_shown()) return;
    line_buffer line(indent, ' ');
    write_base_line(line, r.base);
    write_symbol_lines(line, r.symbols);
}

void handle_blkdef(const record_context&) {
    block_record& r = decoded_block;
    read_block_record(r);
    notify_base(r.base);
    // Nothing is forced: quiet mode builds no line.
    const bool shown = next_write_shown();
    line_buffer line(indent, ' ');
    if (shown) write_base_line(line, r.base);
    if (r.table_full) check_table_room(block_table);
    if (r.has_type) notify([&](record_observer& o) { o.on_index(typdef_table, r.type, zero_index::refused); });
    notify([&](record_observer& o) { o.on_block_record(r); });
    if (shown) {
        line.resize(indent);
        line += "Name ";
        append_name_text(line, r.name);
        append_label_hex(line, ", offset ", r.offset, 4);
        append_label_hex(line, ", length ", r.length, 4);
        write_line(line);
        line.resize(indent);
    }
    if (r.undecoded()) {
        dump_record_hex(0);
    } else if (shown) {
        switch (r.procedure_type()) {
            case block_record::not_a_procedure: line += "Not a procedure"; break;
            case block_record::near_procedure:
                append_label_hex(line, "Near procedure, return addr offset BP+", r.return_offset, 4);
                break;
            case block_record::far_procedure:
                append_label_hex(line, "Far procedure, return addr offset BP+", r.return_offset, 4);
                break;
            default:  // 010: neither shown nor followed by a return address offset
                break;
        }
        if (r.has_type) append_index_name(line, ", typedef ", typdef_table, r.type);
    }
    // The procedure's line, empty after a dump.
    if (shown) write_line(line);
}

// BLKEND's body is empty: nothing is read, and any byte it does hold is left
// for the walker's check of the remaining count.
void handle_blkend(const record_context&) {}

void handle_debsym(const record_context&) {
    symbols_record& r = decoded_symbols;
    read_symbols_record(r, true);
    switch (r.frame_method()) {
        case symbols_record::frame_base: notify_base(r.base); break;
        case symbols_record::frame_external:
            notify([&](record_observer& o) { o.on_index(extdef_table, r.frame_index, zero_index::refused); });
            break;
        case symbols_record::frame_block:
            notify([&](record_observer& o) { o.on_index(block_table, r.frame_index, zero_index::refused); });
            break;
        default: break;
    }
    notify_symbols(r);
    if (r.illegal_frame) fatal_exit("*** Illegal frame method.\n");
    // Nothing is forced: quiet mode builds no line.
    if (!next_write_shown()) return;
    line_buffer line(indent, ' ');
    line += symbol_kind_texts[r.symbol_kind()];
    if (r.frame_method() == symbols_record::frame_base) {
        write_base_line(line, r.base);
    } else {
        append_index_name(line, r.frame_method() == symbols_record::frame_external ? "External " : "Block ",
                          r.frame_method() == symbols_record::frame_external ? extdef_table : block_table,
                          r.frame_index);
        write_line(line);
    }
    write_symbol_lines(line, r.symbols);
}

}  // namespace modpeek
