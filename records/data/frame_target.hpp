// The frame and target of a fix-up or of a logical start address, rendered
// from their values: the frame line and the target text. Also the group-frame
// warnings of quiet mode and the frame/target reports of option f. The lines
// of a whole fix-up and of a start address are rendered here too, for the
// handlers and for a consumer that writes them itself (the cross-reference
// lines of option z, records/xref/).
#pragma once

#include <cstdint>

#include "core/options.hpp"
#include "output/line_buffer.hpp"
#include "records/context.hpp"
#include "records/data/fixup.hpp"
#include "records/defs/tables.hpp"
#include "records/data/location_types.hpp"

namespace modpeek {

// On entry `line` holds the indent and the caller's text. Makes the report of
// option f, completes the line with the frame of `fix` and writes it, and
// leaves the indent and the target text in `line` for the caller to write.
// Frame method 7 leaves the caller's text unchanged.
// With a `names` line, the name of a segment or group frame goes there
// instead of on the frame line, and so does, after it, the name of an
// external target (with " X " before it) instead of the target text; the
// result says whether both went there, the names line then being complete.
bool show_frame_target(line_buffer& line, const fix_data_value& fix, line_buffer* names = nullptr);

// A fix-up subrecord's lines: appends the location (an undefined location
// type forces the record's header line and the location's line) to `line`,
// which holds the indent, then the frame and target as show_frame_target
// does, `names` included; leaves the target text in `line` for the caller to
// write.
bool show_fixup(line_buffer& line, const fixup_subrecord& fixup, line_buffer* names = nullptr);

// MODEND's text of the module type: main module or not, and whether a start
// address follows ("start address is " for a logical one).
void append_module_type(line_buffer& line, std::uint8_t type);

// True when a frame segment index names a relocatable segment where a group
// frame is expected: the group-frame warning.
inline bool is_group_frame_warning(std::uint16_t segment) {
    if (segment == 0 || segment > segdef_table.count) return false;
    return segments[segment - 1u].alignment() != 0;  // 0: an absolute segment
}

// True when the lines of `fix` bring something out in quiet mode: a
// group-frame warning.
inline bool frame_target_shows_in_quiet_mode(const fix_data_value& fix) {
    return !fix.frame_by_thread() && fix.frame() == 0 && is_group_frame_warning(fix.frame_datum);
}

// True when a fix-up's lines bring something out in quiet mode: an undefined
// location type, a group-frame warning.
inline bool fixup_shows_in_quiet_mode(const fixup_subrecord& fixup) {
    return location_sizes[fixup.location_type(record_is_32bit)] == 0 ||
           frame_target_shows_in_quiet_mode(fixup.fix);
}

// True when show_frame_target completes a names line: a segment or group
// frame and an external target, both explicit.
inline bool frame_target_names_both(const fix_data_value& fix) {
    return !fix.frame_by_thread() && fix.frame() <= 1 && !fix.target_by_thread() && (fix.target_method() & 3u) == 2;
}

// Option f: reports the frame/target combination of an explicit frame on
// standard error when it is one of those reported and the first of its kind
// in the run.
void report_frame_target_code(unsigned frame, unsigned targt);
inline void report_frame_target(const fix_data_value& fix) {
    if (!fix.frame_by_thread() && option('f')) report_frame_target_code(fix.frame(), fix.targt());
}

}  // namespace modpeek
