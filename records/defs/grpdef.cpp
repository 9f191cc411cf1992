// GRPDEF: a group and its members on one line, wrapped at 78 columns. The
// group's name goes into the grpdef table, the group into `groups`, and each
// member segment of the module learns its group. The record is read into its
// value first (read_grpdef_record, records/defs/tables.hpp); the observers
// hear it, and the listing renders it.
#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/observer.hpp"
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

// The record's value, its room kept from one record to the next.
grpdef_record decoded_grpdef;

}  // namespace

void read_grpdef_record(grpdef_record& record) {
    record.components.clear();
    record.stopped = grpdef_record::stop::none;
    record.name = read_index();
    record.table_full = table_full(grpdef_table);
    if (record.table_full) return;
    check_table_room(grpdef_table);
    record.slot = grpdef_table.count;
    store_definition(grpdef_table, table_name(namdef, record.name));
    if (record.slot < table_capacity) groups[record.slot] = {record.name, 0};
    while (body_left()) {
        group_component& c = record.components.emplace_back();
        c.descriptor = read_byte();
        switch (c.descriptor) {
            case segment_index:
                c.index = read_index();
                join_group(c.index, record.slot);
                break;
            case external_index: c.index = read_index(); break;
            case segment_class_overlay:
                c.index = read_index();
                c.class_name = read_index();
                c.overlay = read_index();
                break;
            case ltl_descriptor:
            case absolute_descriptor: record.stopped = grpdef_record::stop::load_time_form; return;
            default: record.stopped = grpdef_record::stop::unknown; return;
        }
    }
}

namespace {

// Tells the observers of the group's name and components, in the record's
// order, up to the component that stopped the reading.
void notify_grpdef_record(const grpdef_record& record) {
    notify([&](record_observer& o) { o.on_index(namdef, record.name, zero_index::refused); });
    if (record.table_full) {
        notify([&](record_observer& o) { o.on_grpdef_record(record); });
        return;
    }
    for (const group_component& c : record.components) {
        notify([&](record_observer& o) { o.on_group_component(c.descriptor); });
        switch (c.descriptor) {
            case segment_index:
                notify([&](record_observer& o) { o.on_index(segdef_table, c.index, zero_index::refused); });
                notify([&](record_observer& o) { o.on_group_member(c.index); });
                break;
            case external_index:
                notify([&](record_observer& o) { o.on_index(extdef_table, c.index, zero_index::refused); });
                break;
            case segment_class_overlay:
                // In this early form a name index of 0 stands for any name.
                notify([&](record_observer& o) { o.on_index(namdef, c.index, zero_index::allowed); });
                notify([&](record_observer& o) { o.on_index(namdef, c.class_name, zero_index::allowed); });
                notify([&](record_observer& o) { o.on_index(namdef, c.overlay, zero_index::allowed); });
                break;
            default: break;
        }
    }
    notify([&](record_observer& o) { o.on_grpdef_record(record); });
}

// The group's line, wrapped at 78 columns; the parts before a component
// that stops the reading are written, the rest is not.
void show_grpdef_record(const grpdef_record& record, bool selected) {
    line_buffer line(indent, ' ');
    append_index_name(line, "Group ", namdef, record.name, selected);
    line += " is";
    bool first = true;
    for (const group_component& c : record.components) {
        switch (c.descriptor) {
            case segment_index:
                append_index_name(line, first ? " Seg " : "+Seg ", segdef_table, c.index, selected);
                break;
            case external_index:
                append_index_name(line, first ? " Ext " : "+Ext ", extdef_table, c.index, selected);
                break;
            case segment_class_overlay:
                append_index_name(line, first ? " Seg " : "+Seg ", namdef, c.index, selected);
                append_index_name(line, "+Class ", namdef, c.class_name, selected);
                append_index_name(line, "+Overlay ", namdef, c.overlay, selected);
                break;
            default: return;
        }
        first = false;
    }
    if (selected) force_flag = true;
    write_line(line);
}

}  // namespace

void handle_grpdef(const record_context& record) {
    const bool selected = record.selected;
    if (selected) show_record_in_quiet_mode();
    grpdef_record& r = decoded_grpdef;
    read_grpdef_record(r);
    notify_grpdef_record(r);
    if (r.table_full) check_table_room(grpdef_table);
    // Quiet mode builds the line only where it is shown.
    if (selected || next_write_shown()) show_grpdef_record(r, selected);
    if (r.stopped == grpdef_record::stop::load_time_form) fatal_exit("*** Unimplemented group component descriptor.\n");
    if (r.stopped == grpdef_record::stop::unknown) fatal_exit("*** Unknown group component descriptor.\n");
}

}  // namespace modpeek
