// SEGDEF and SEGD32: a segment's attributes on one line, its names on a
// second; the segment's name goes into the segdef table and its attributes,
// as a value, into `segments`. Undefined alignment or combination values show in quiet mode.
#include <array>
#include <string_view>

#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/observer.hpp"
#include "records/check/check.hpp"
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

}  // namespace

void handle_segdef(const record_context& record) {
    const bool selected = record.selected;
    line_buffer line(indent, ' ');
    segment_value seg;
    seg.record_32bit = record_is_32bit;
    seg.acbp = read_byte();
    unsigned alignment = seg.alignment();
    unsigned combination = seg.combination();
    line += alignment_texts[alignment];
    line += ", combine type ";
    line += combination_texts[combination];

    if (alignment == 7 || combination == 3 || selected) show_record_in_quiet_mode();
    if (alignment == absolute) {
        seg.frame_number = append_word_hex(line, ", frame #");
        seg.frame_offset = append_byte_hex(line, ", offset ");
    } else if (alignment == load_time_locatable) {
        seg.ltl_data = append_byte_hex(line, ", LTL data ");
        seg.ltl_max_length = append_word_hex(line, ", max seg len ");
        seg.ltl_group_offset = append_word_hex(line, ", grp off ");
    }
    seg.length_field = append_offset_hex(line, ", length ");
    if (selected) force_flag = true;
    write_line(line);

    check_table_room(segdef_table);
    line.resize(indent);
    seg.name = append_index_ref(line, "Segment name ", namdef, selected);
    const std::uint16_t slot = segdef_table.count;
    store_definition(segdef_table, table_name(namdef, seg.name));
    seg.class_name = append_index_ref(line, ", class ", namdef, selected);
    seg.overlay = append_index_ref(line, ", overlay ", namdef, selected, zero_index::ignored_field);
    // A record whose fields did not fill its body (under --keep-going) has
    // its length, at least, from the wrong place.
    seg.fields_cut = !body_consumed();
    if (slot < table_capacity) segments[slot] = seg;
    if (selected) force_flag = true;
    write_line(line);
    notify([&](record_observer& o) { o.on_segment(seg); });
}

}  // namespace modpeek
