// PUBDEF, PUBD32, LPUBDEF and LPUBD32: the symbols a module offers, under one
// base (group, segment, or a frame number when both are 0). Each public has a
// name, an offset and a type index; the 32-bit forms show the 4-byte offset
// and the type-index byte together as one 40-bit value. In cross-reference
// mode (option z) each public of a record with a group or segment gives one
// line with the file-name column, the group and the public's name.
#include <cstdint>
#include <span>

#include "core/options.hpp"
#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/check/check.hpp"
#include "records/defs/tables.hpp"
#include "records/handlers.hpp"
#include "records/observer.hpp"
#include "records/presentation.hpp"
#include "records/publics/base_line.hpp"

namespace modpeek {

namespace {

// The labels of the record's base.
constexpr base_labels base_labels_of_publics = {"Group ", "Segment ", ", Segment ", "Frame "};

// The group's place on a cross-reference line of a record without a group.
constexpr std::string_view no_group_column = "      ";

}  // namespace

void handle_pubdef(const record_context& record) {
    const bool selected = record.selected;
    const bool cross_reference = option('z');
    const bool entered = record.type == 0x90 || record.type == 0x91;  // not LPUBDEF or LPUBD32
    if (selected) force_record_header();
    line_buffer line(indent, ' ');

    std::uint16_t group;
    if (cross_reference) {
        group = append_index_ref(xref_line, "", grpdef_table, selected, zero_index::allowed);
        if (group == 0) xref_line += no_group_column;
    } else {
        group = append_index_ref(line, base_labels_of_publics.group, grpdef_table, selected, zero_index::allowed);
    }
    std::uint16_t segment = append_base_segment(line, group, base_labels_of_publics, selected);

    const bool listed = cross_reference && (group != 0 || segment != 0);
    std::size_t xref_base = 0;
    if (listed) {
        xref_base = xref_line.size();
    } else {
        write_line(line);
    }

    while (body_left()) {
        if (entered) notify_public_at_cursor(public_kind::entered);
        name_ref name = name_in_image(cursor.pos);
        if (listed) {
            xref_line.resize(xref_base);
            append_name(xref_line, " P ");
            force_flag = true;
            write_line(xref_line);
            line.resize(indent);
        } else {
            line.resize(indent);
            append_name(line, "Name ");
        }
        if (record.is_32bit) {
            // The 4-byte offset and the type index's first byte make one
            // 40-bit value. A two-byte type index (first byte 0x80 or above)
            // has its second byte read too, so the next public lines up.
            std::span<const std::uint8_t> rest = body_rest();
            bool two_byte_type = rest.size() > 4 && (rest[4] & 0x80) != 0;
            std::uint32_t offset = append_public_value(line, ", value ");
            if (two_byte_type) read_byte();
            notify([&](record_observer& o) { o.on_public_definition(name, offset, segment); });
        } else {
            std::uint16_t offset = append_word_hex(line, ", offset ");
            append_index_ref(line, ", typedef ", typdef_table, selected);
            notify([&](record_observer& o) { o.on_public_definition(name, offset, segment); });
        }
        if (selected) force_flag = true;
        write_line(line);
    }
}

}  // namespace modpeek
