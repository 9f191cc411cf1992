// GRPDEF: a group and its members on one line, wrapped at 78 columns. The
// group's name goes into the grpdef table, the group into `groups`, and each
// member segment of the module learns its group.
#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/observer.hpp"
#include "records/check/check.hpp"
#include "records/defs/tables.hpp"
#include "records/handlers.hpp"
#include "records/presentation.hpp"

namespace modpeek {

namespace {

// Component descriptor bytes.
constexpr std::uint8_t segment_index = 0xFF;
constexpr std::uint8_t external_index = 0xFE;
constexpr std::uint8_t segment_class_overlay = 0xFD;
constexpr std::uint8_t ltl_descriptor = 0xFB;  // load-time locatable forms
constexpr std::uint8_t absolute_descriptor = 0xFA;

// A segment of the module that the GRPDEF at `group` names: a member of that
// group, unless an earlier group took it (a segment is in one group at most).
void join_group(std::uint16_t segment, std::uint16_t group) {
    if (segment == 0 || segment > segdef_table.count - segdef_table.module_start || group >= table_capacity) return;
    segment_value& seg = segments[module_segment_slot(segment)];
    if (seg.group == 0) seg.group = static_cast<std::uint16_t>(group + 1u);
    ++groups[group].members;
}

}  // namespace

void handle_grpdef(const record_context& record) {
    const bool selected = record.selected;
    bool first = true;
    if (selected) show_record_in_quiet_mode();
    line_buffer line(indent, ' ');
    std::uint16_t name = append_index_ref(line, "Group ", namdef, selected);
    check_table_room(grpdef_table);
    const std::uint16_t group = grpdef_table.count;  // its place in the table
    store_definition(grpdef_table, table_name(namdef, name));
    if (group < table_capacity) groups[group] = {name, 0};
    line += " is";
    while (body_left()) {
        std::uint8_t descriptor = read_byte();
        notify([&](record_observer& o) { o.on_group_component(descriptor); });
        switch (descriptor) {
            case segment_index: {
                std::uint16_t segment = append_index_ref(line, first ? " Seg " : "+Seg ", segdef_table, selected);
                notify([&](record_observer& o) { o.on_group_member(segment); });
                join_group(segment, group);
                break;
            }
            case external_index:
                append_index_ref(line, first ? " Ext " : "+Ext ", extdef_table, selected);
                break;
            case segment_class_overlay:
                // In this early form a name index of 0 stands for any name.
                append_index_ref(line, first ? " Seg " : "+Seg ", namdef, selected, zero_index::allowed);
                append_index_ref(line, "+Class ", namdef, selected, zero_index::allowed);
                append_index_ref(line, "+Overlay ", namdef, selected, zero_index::allowed);
                break;
            case ltl_descriptor:
            case absolute_descriptor:
                fatal_exit("*** Unimplemented group component descriptor.\n");
            default:
                fatal_exit("*** Unknown group component descriptor.\n");
        }
        first = false;
    }
    if (selected) force_flag = true;
    write_line(line);
}

}  // namespace modpeek
