// FIXUPP and FIXU32: the fix-ups of the data record just before, and thread
// definitions. Each thread subrecord is shown on one line; each fix-up on two
// (location and frame, then target). Threads are shown and forgotten: a fix-up
// that names a thread shows only the thread's number.
#include <array>
#include <cstdint>
#include <string_view>

#include "driver/walker.hpp"
#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/check/check.hpp"
#include "records/data/data_state.hpp"
#include "records/data/frame_target.hpp"
#include "records/defs/tables.hpp"
#include "records/handlers.hpp"

namespace modpeek {

namespace {

// By the location type: bits 4-2 of the first Locat byte in FIXUPP, bits 5-2
// in FIXU32. The undefined types begin with "!".
constexpr std::array<std::string_view, 16> location_names = {
    "lobyte",         "word offset",    "base",           "ptr16:16",
    "hibyte",         "word loader offset", "!!! UNDEF 0110", "!!! UNDEF 0111",
    "!!! UNDEF 1000", "dword offset",   "!!! UNDEF 1010", "ptr16:32",
    "!!! UNDEF 1100", "dword loader offset", "!!! UNDEF 1110", "!!! UNDEF 1111",
};

// Fix-up subrecord: two Locat bytes (the first holds M, the location type and
// bits 9-8 of the offset in the data record; the second bits 7-0), then the
// frame and target.
void show_fixup(line_buffer& line) {
    std::uint8_t high = read_byte();
    std::uint8_t low = read_byte();
    if (check_mode) check_fixup_location(high, low);
    unsigned type = record_is_32bit ? (high >> 2) & 0xFu : (high >> 2) & 0x7u;
    std::string_view name = location_names[type];
    if (name.front() == '!') {
        // An undefined location type writes its record's header line again,
        // in quiet mode or not, and brings this line out in quiet mode.
        force_record_header();
        force_flag = true;
    }
    unsigned offset = ((high & 3u) << 8) | low;
    line.append((high & 0x40) != 0 ? std::string_view("Segment-relative ") : std::string_view("Self-relative "));
    line.append(name);
    line.append(" location ");
    append_hex(line, offset, 3);
    line.append(" (");
    append_hex(line, (offset + current_data_offset) & 0xFFFFu, 3);
    line.append("), ");
    show_frame_target(line);
}

// Thread subrecord: D (bit 6: frame or target thread), the method (bits 4-2)
// and the thread number (bits 1-0), then the method's datum.
void show_thread(line_buffer& line) {
    std::uint8_t data = read_byte();
    std::uint16_t datum = 0;
    bool frame = (data & 0x40) != 0;
    unsigned method = (data >> 2) & 7u;
    line.append(frame ? "FRAME" : "TARGET");
    line.append(" thread #");
    append_decimal(line, data & 3u);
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
        datum = read_word();
        append_hex(line, datum, 4);
        line.append(" (THRINV)");
    } else if (frame && method < 3) {
        datum = append_index_ref(line, frame_labels[method], *tables[method], false);
    } else if (!frame && method < 7) {
        datum = append_index_ref(line, target_labels[method], *tables[method % 4], false);
    } else if (frame && method == 4) {
        line.append("(F4) SEGDEF of previous LEDATA/LIDATA");
    } else if (frame && method == 5) {
        line.append("(F5) target's SEGDEF, GRPDEF, or EXTDEF index");
    } else {
        line.append(frame ? "(F" : "(T");
        append_decimal(line, method);
        line.append(") *** Invalid method");
    }
    if (check_mode) check_thread(data, datum);
}

// Quiet mode: reads the subrecord at the cursor as show_fixup or show_thread
// would, without building its lines, when none of them would be shown.
// Returns false, with the cursor back at the subrecord, when something of it
// would be brought out: an undefined location type, a group-frame warning.
bool pass_subrecord_unshown() {
    const image_pos start = cursor.pos;
    std::uint8_t first = read_byte();
    if ((first & 0x80) != 0) {
        unsigned type = record_is_32bit ? (first >> 2) & 0xFu : (first >> 2) & 0x7u;
        if (location_names[type].front() == '!') {
            return_to(start);
            return false;
        }
        read_byte();
        if (pass_frame_target_unshown()) return true;
        return_to(start);
        return false;
    }
    bool frame = (first & 0x40) != 0;
    unsigned method = (first >> 2) & 7u;
    if (method == 3) {
        read_word();
    } else if ((frame && method < 3) || (!frame && method < 7)) {
        read_index();
    }
    return true;
}

}  // namespace

void handle_fixupp() {
    line_buffer line(indent, ' ');
    // Fix-up lines make up much of a large listing: built where they go out.
    place_line_in_output(line);
    while (body_left()) {
        // (--check reads every field through its hooks: no shortcut then.)
        if (!next_write_shown() && !check_mode && pass_subrecord_unshown()) continue;
        if ((peek_byte() & 0x80) != 0) {
            show_fixup(line);
        } else {
            show_thread(line);
        }
        write_line(line);
        line.resize(indent);
    }
    release_line_from_output(line);
}

}  // namespace modpeek
