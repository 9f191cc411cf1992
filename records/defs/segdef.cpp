// SEGDEF and SEGD32: a segment's attributes on one line, its names on a
// second; the segment's name goes into the segdef table and its attributes,
// as a value, into `segments`. Undefined alignment or combination values show
// in quiet mode. The record is read into its value first (read_segdef_record,
// records/defs/tables.hpp); the observers hear it, and the listing renders it.
#include <array>
#include <string_view>

#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/observer.hpp"
#include "records/context.hpp"
#include "records/defs/tables.hpp"
#include "records/handlers.hpp"
#include "records/presentation.hpp"

namespace modpeek {

namespace {

// By the alignment field A, ACBP bits 7-5.
constexpr std::array<std::string_view, 8> alignment_texts = {
    "Absolute",           "Reloc byte-aligned",  "Reloc word-aligned",
    "Reloc para-aligned", "Reloc page-aligned",  "Reloc dword-aligned",
    "Load-time locatable para-aligned", "!!! UNDEF 111",
};

// By the combination field, ACBP bits 4-2.
constexpr std::array<std::string_view, 8> combination_texts = {
    "none", "common last (memory)", "public", "!!! UNDEF 011", "low", "high", "common", "common high",
};

constexpr unsigned absolute = 0;
constexpr unsigned load_time_locatable = 6;

// The record's value, of fixed size, reused from one record to the next.
segdef_record decoded_segdef;

}  // namespace

void read_segdef_record(segdef_record& record, bool is_32bit) {
    segment_value& seg = record.segment;
    seg = segment_value{};
    seg.record_32bit = is_32bit;
    seg.acbp = read_byte();
    if (seg.alignment() == absolute) {
        seg.frame_number = read_word();
        seg.frame_offset = read_byte();
    } else if (seg.alignment() == load_time_locatable) {
        seg.ltl_data = read_byte();
        seg.ltl_max_length = read_word();
        seg.ltl_group_offset = read_word();
    }
    seg.length_field = is_32bit ? read_dword() : read_word();
    record.table_full = table_full(segdef_table);
    seg.index = segdef_table.count;
    if (record.table_full) return;
    check_table_room(segdef_table);
    seg.name = read_index();
    record.slot = segdef_table.count;
    store_definition(segdef_table, table_name(namdef, seg.name));
    seg.index = segdef_table.count;
    seg.class_name = read_index();
    seg.overlay = read_index();
    // A record whose fields did not fill its body (under --keep-going) has
    // its length, at least, from the wrong place.
    seg.fields_cut = !body_consumed();
    if (record.slot < table_capacity) segments[record.slot] = seg;
}

void handle_segdef(const record_context& record) {
    const bool selected = record.selected;
    segdef_record& r = decoded_segdef;
    read_segdef_record(r, record.is_32bit);
    const segment_value& seg = r.segment;

    line_buffer line(indent, ' ');
    line += alignment_texts[seg.alignment()];
    line += ", combine type ";
    line += combination_texts[seg.combination()];
    if (seg.alignment() == 7 || seg.combination() == 3 || selected) show_record_in_quiet_mode();
    if (seg.alignment() == absolute) {
        append_label_hex(line, ", frame #", seg.frame_number, 4);
        line += ", offset ";
        append_hex2(line, seg.frame_offset);
    } else if (seg.alignment() == load_time_locatable) {
        line += ", LTL data ";
        append_hex2(line, seg.ltl_data);
        append_label_hex(line, ", max seg len ", seg.ltl_max_length, 4);
        append_label_hex(line, ", grp off ", seg.ltl_group_offset, 4);
    }
    append_label_hex(line, ", length ", seg.length_field, seg.record_32bit ? 8 : 4);
    if (selected) force_flag = true;
    write_line(line);
    if (r.table_full) check_table_room(segdef_table);

    notify([&](record_observer& o) { o.on_index(namdef, seg.name, zero_index::refused); });
    notify([&](record_observer& o) { o.on_index(namdef, seg.class_name, zero_index::refused); });
    notify([&](record_observer& o) { o.on_index(namdef, seg.overlay, zero_index::ignored_field); });
    // Quiet mode builds the names' line only where it is shown.
    if (selected || next_write_shown()) {
        line.resize(indent);
        append_index_name(line, "Segment name ", namdef, seg.name, selected);
        append_index_name(line, ", class ", namdef, seg.class_name, selected);
        append_index_name(line, ", overlay ", namdef, seg.overlay, selected);
        if (selected) force_flag = true;
        write_line(line);
    }
    notify([&](record_observer& o) { o.on_segment(seg); });
}

}  // namespace modpeek
