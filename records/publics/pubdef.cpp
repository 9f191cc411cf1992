// PUBDEF, PUBD32, LPUBDEF and LPUBD32: the symbols a module offers, under one
// base (group, segment, or a frame number when both are 0). Each public has a
// name, an offset and a type index; the 32-bit forms show the 4-byte offset
// and the type-index byte together as one 40-bit value.
// The record is read into its value first; the observers hear it, and the
// listing renders it (quiet mode only where something of it is brought out),
// unless a consumer took its lines (the cross-reference lines of option z,
// which render it with a names line).
#include <cstdint>
#include <span>
#include <string_view>

#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/defs/tables.hpp"
#include "records/handlers.hpp"
#include "records/observer.hpp"
#include "records/presentation.hpp"
#include "records/publics/base_line.hpp"
#include "records/publics/public_record.hpp"

namespace modpeek {

void read_public_record(public_record& record, bool is_32bit, bool local) {
    record.local = local;
    record.is_32bit = is_32bit;
    record.publics.clear();
    record.base = read_base();
    while (body_left()) {
        public_value& p = record.publics.emplace_back();
        p.at = cursor.pos;
        p.name = name_at_cursor(name_bound::body);
        skip_bytes(1u + p.name.length);
        if (is_32bit) {
            // The 4-byte offset, then the type index. A two-byte type index
            // (first byte 0x80 or above) has its second byte read too, so
            // that the next public lines up.
            const std::span<const std::uint8_t> rest = body_rest();
            p.long_type = rest.size() > 4 && index_is_two_bytes(rest[4]);
            p.offset = read_dword();
            const std::uint8_t first = read_byte();
            p.type = p.long_type ? index_value(first, read_byte()) : first;
        } else {
            p.offset = read_word();
            p.type = read_index();
        }
    }
}

namespace {

// The labels of the record's base.
constexpr base_labels base_labels_of_publics = {"Group ", "Segment ", ", Segment ", "Frame "};

// The group's place on a names line of a record without a group.
constexpr std::string_view no_group_column = "      ";

// The record's value, its room kept from one record to the next.
public_record decoded_publics;

// Tells the observers of the record's indexes and publics, in the record's
// order.
void notify_public_record(const public_record& record) {
    if (observer_count == 0) return;
    notify_base(record.base);
    for (const public_value& p : record.publics) {
        if (!record.local) notify_public(p.name, public_kind::entered);
        if (!record.is_32bit) notify([&](record_observer& o) { o.on_index(typdef_table, p.type, zero_index::refused); });
        // A public as a definition stores its name: reaching to the end of
        // the file image. A name that the body holds whole measures the same
        // either way.
        const name_ref name = p.name.available > p.name.length
                                  ? name_ref{p.name.bytes, file_image.size() - p.at, p.name.length, p.name.shown}
                                  : name_in_image(p.at);
        notify([&](record_observer& o) { o.on_public_definition(name, p.offset, record.base.segment); });
    }
    notify([&](record_observer& o) { o.on_public_record(record); });
}

}  // namespace

void show_public_record(const public_record& record, bool selected, line_buffer* names) {
    if (selected) force_record_header();
    line_buffer line(indent, ' ');
    const base_value& base = record.base;
    if (names != nullptr) {
        append_index_name(*names, "", grpdef_table, base.group, selected);
        if (base.group == 0) *names += no_group_column;
    } else {
        append_index_name(line, base_labels_of_publics.group, grpdef_table, base.group, selected);
    }
    append_base_segment(line, base, base_labels_of_publics, selected);

    const bool named = names != nullptr && !base.has_frame();
    std::size_t names_base = 0;
    if (named) {
        names_base = names->size();
    } else {
        write_line(line);
    }

    for (const public_value& p : record.publics) {
        if (named) {
            names->resize(names_base);
            *names += " P ";
            append_name_text(*names, p.name);
            force_flag = true;
            write_line(*names);
            line.resize(indent);
        } else {
            line.resize(indent);
            line += "Name ";
            append_name_text(line, p.name);
        }
        if (record.is_32bit) {
            // The type index's first byte and the offset as one 40-bit value.
            line += ", value ";
            append_hex2(line, p.type_first_byte());
            append_hex(line, p.offset >> 16u, 4);
            append_hex(line, p.offset & 0xFFFFu, 4);
        } else {
            append_label_hex(line, ", offset ", p.offset, 4);
            append_index_name(line, ", typedef ", typdef_table, p.type, selected);
        }
        if (selected) force_flag = true;
        write_line(line);
    }
}

void handle_pubdef(const record_context& record) {
    const bool local = record.type == 0xB6 || record.type == 0xB7;
    read_public_record(decoded_publics, record.is_32bit, local);
    notify_public_record(decoded_publics);
    if (lines_taken_by_observer()) return;
    // Quiet mode renders nothing that it would drop: a record not selected
    // shows only a first line that is forced.
    if (!record.selected && !next_write_shown()) return;
    show_public_record(decoded_publics, record.selected);
}

}  // namespace modpeek
