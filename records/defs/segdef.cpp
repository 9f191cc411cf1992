// SEGDEF and SEGD32: a segment's attributes on one line, its names on a
// second; the segment's name goes into the segdef table and its alignment into
// `seg_align`. Undefined alignment or combination values show in quiet mode.
#include <array>
#include <string_view>

#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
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
    std::uint8_t acbp = read_byte();
    unsigned alignment = acbp >> 5;
    unsigned combination = (acbp >> 2) & 7;
    line += alignment_texts[alignment];
    line += ", combine type ";
    line += combination_texts[combination];

    if (alignment == 7 || combination == 3 || selected) show_record_in_quiet_mode();
    if (alignment == absolute) {
        append_word_hex(line, ", frame #");
        append_byte_hex(line, ", offset ");
    } else if (alignment == load_time_locatable) {
        append_byte_hex(line, ", LTL data ");
        append_word_hex(line, ", max seg len ");
        append_word_hex(line, ", grp off ");
    }
    std::uint32_t length = append_offset_hex(line, ", length ");
    if (selected) force_flag = true;
    write_line(line);

    check_table_room(segdef_table);
    seg_align[segdef_table.count] = static_cast<std::uint8_t>(alignment);
    line.resize(indent);
    std::uint16_t name = append_index_ref(line, "Segment name ", namdef, selected);
    store_definition(segdef_table, table_name(namdef, name));
    append_index_ref(line, ", class ", namdef, selected);
    append_index_ref(line, ", overlay ", namdef, selected, zero_index::ignored_field);
    if (selected) force_flag = true;
    write_line(line);
    if (check_mode) check_segdef(acbp, length);
}

}  // namespace modpeek
