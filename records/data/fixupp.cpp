// FIXUPP and FIXU32: the fix-ups of the data record just before, and thread
// definitions. Each thread subrecord is shown on one line; each fix-up on two
// (location and frame, then target). Each subrecord is read into its value
// first; --check and option f read the value, and the listing renders it
// (quiet mode only where something of it is brought out). Threads are kept in
// the module's fix-up state; a fix-up that names a thread shows only the
// thread's number.
#include <array>
#include <cstdint>
#include <string_view>

#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/observer.hpp"
#include "records/check/check.hpp"
#include "records/context.hpp"
#include "records/data/data_state.hpp"
#include "records/data/fixup.hpp"
#include "records/data/frame_target.hpp"
#include "records/data/location_types.hpp"
#include "records/defs/tables.hpp"
#include "records/handlers.hpp"
#include "records/presentation.hpp"

namespace modpeek {

namespace {

// Fix-up subrecord: the start of the location line (M, the location type,
// the offset in the data record and in the segment); the frame and target
// follow.
inline void append_location(line_buffer& line, const fixup_subrecord& fixup) {
    const location_type& location = location_types[fixup.location_type(record_is_32bit)];
    if (location.size == 0) {
        // An undefined location type writes its record's header line again,
        // in quiet mode or not, and brings this line out in quiet mode.
        force_record_header();
        force_flag = true;
    }
    unsigned offset = fixup.location();
    line.append(fixup.segment_relative() ? std::string_view("Segment-relative ") : std::string_view("Self-relative "));
    line.append(location.name);
    line.append(" location ");
    append_hex(line, offset, 3);
    line.append(" (");
    append_hex(line, (offset + current_data_offset) & 0xFFFFu, 3);
    line.append("), ");
}

// Thread subrecord: D (bit 6: frame or target thread), the method (bits 4-2)
// and the thread number (bits 1-0), then the method's datum.
void show_thread(line_buffer& line, const fixup_subrecord& thread) {
    const bool frame = thread.frame_thread();
    const unsigned method = thread.thread_method();
    line.append(frame ? "FRAME" : "TARGET");
    line.append(" thread #");
    append_decimal(line, thread.thread_number());
    line.append(", ");
    // Methods 0 to 2 name a segment, group or external; the target methods 4
    // to 6 are invalid but still carry their index.
    static constexpr std::array<std::string_view, 3> frame_labels = {"(F0) segment ", "(F1) group ",
                                                                     "(F2) external "};
    static constexpr std::array<std::string_view, 7> target_labels = {
        "(T0) segment ", "(T1) group ", "(T2) external ", "",
        "(T4 *Invalid*) segment ", "(T5 *Invalid*) group ", "(T6 *Invalid*) external "};
    static constexpr std::array<const definition_table*, 3> tables = {&segdef_table, &grpdef_table,
                                                                      &extdef_table};
    if (method == 3) {
        line.append(frame ? "(F3)" : "(T3)");
        line.append(" explicit frame # ");
        append_hex(line, thread.thread_datum, 4);
        line.append(" (THRINV)");
    } else if (frame && method < 3) {
        append_index_name(line, frame_labels[method], *tables[method], thread.thread_datum);
    } else if (!frame && method < 7) {
        append_index_name(line, target_labels[method], *tables[method % 4], thread.thread_datum);
    } else if (frame && method == 4) {
        line.append("(F4) SEGDEF of previous LEDATA/LIDATA");
    } else if (frame && method == 5) {
        line.append("(F5) target's SEGDEF, GRPDEF, or EXTDEF index");
    } else {
        line.append(frame ? "(F" : "(T");
        append_decimal(line, method);
        line.append(") *** Invalid method");
    }
}

}  // namespace

bool show_fixup(line_buffer& line, const fixup_subrecord& fixup, line_buffer* names) {
    append_location(line, fixup);
    return show_frame_target(line, fixup.fix, names);
}

void handle_fixupp(const record_context&) {
    line_buffer line(indent, ' ');
    // Fix-up lines make up much of a large listing: built where they go out.
    place_line_in_output(line);
    while (body_left()) {
        const fixup_subrecord sub = read_fixup_subrecord(record_is_32bit);
        if (sub.is_thread) {
            notify([&](record_observer& o) { o.on_thread(sub); });
            define_thread(module_fixups.threads, sub);
            // Quiet mode builds no line that it would drop.
            if (!next_write_shown()) continue;
            show_thread(line, sub);
        } else {
            notify([&](record_observer& o) { o.on_fixup(sub); });
            if (lines_taken_by_observer()) continue;
            if (!next_write_shown() && !fixup_shows_in_quiet_mode(sub)) {
                report_frame_target(sub.fix);
                continue;
            }
            append_location(line, sub);
            show_frame_target(line, sub.fix);
        }
        write_line(line);
        line.resize(indent);
    }
    release_line_from_output(line);
}

}  // namespace modpeek
