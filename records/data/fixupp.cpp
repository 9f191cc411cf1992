// FIXUPP and FIXU32: the fix-ups of the data record just before, and thread
// definitions. Each thread subrecord is shown on one line; each fix-up on two
// (location and frame, then target). Each subrecord is read into its value
// first; --check and option f read the value, and the listing renders it
// (quiet mode only where something of it is brought out). Threads are kept in
// the module's fix-up state; a fix-up that names a thread shows only the
// thread's number.
#include <array>
#include <cstdint>
#include <cstring>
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

// The start of a location line for each M bit and location type, indent
// included ("         Segment-relative dword offset location "), held in
// cells of a fixed size so that one copy of constant size writes any of them.
struct location_prefix {
    std::array<char, 64> text{};
    std::uint8_t size = 0;
};

constexpr std::array<location_prefix, 32> make_location_prefixes() {
    std::array<location_prefix, 32> t{};
    for (std::size_t k = 0; k < t.size(); ++k) {
        location_prefix& cell = t[k];
        std::size_t n = 0;
        const auto put = [&cell, &n](std::string_view s) {
            for (char c : s) cell.text[n++] = c;
        };
        put(std::string_view("         ", indent));
        put(k >= 16 ? "Segment-relative " : "Self-relative ");
        put(location_types[k % 16].name);
        put(" location ");
        cell.size = static_cast<std::uint8_t>(n);
    }
    return t;
}

constexpr auto location_prefixes = make_location_prefixes();

// Writes the literal s at `at` and returns the position after it.
template <std::size_t N>
inline char* put_text(char* at, const char (&s)[N]) {
    std::memcpy(at, s, N - 1);
    return at + (N - 1);
}

// As append_index_name on a line that starts at `line_start` and ends at
// `at`: nothing for index 0 or an empty name, else the label and the name (or
// the index in hex past the table's end). Returns nullptr where the line
// would have to be broken before the label (it would reach column 79): the
// general path writes that fix-up.
inline char* put_index_name(char* at, const char* line_start, std::string_view label,
                            const definition_table& table, std::uint16_t index) {
    if (index == 0) return at;
    const bool as_hex = index > table.count;
    name_ref name{};
    std::size_t width = 4;
    if (!as_hex) {
        name = table.entries[index - 1u];
        width = name_length(name);
        if (width == 0) return at;
    }
    if (static_cast<std::size_t>(at - line_start) + label.size() + width >= 79) return nullptr;
    at = put_chars(at, label);
    if (as_hex) return put_hex_digits(at, index, 4);
    if (name.shown != 0) std::memcpy(at, name.bytes + 1, name.shown);
    return at + name.shown;
}

// The most that put_fixup_lines writes: two lines of under 79 characters
// before their last name and displacement, and those.
constexpr std::size_t longest_fixup_lines = std::size_t{2} * (79 + 255 + 32);

// Writes a fix-up's two lines (location and frame, then target) at `at`, as
// append_location and show_frame_target write them when every byte is shown
// as it stands, and returns their size: the bulk of a large listing, written
// without a line buffer's bound tests. Returns 0, having written nothing that
// counts, for what the general path writes: an undefined location type, frame
// method F7, a name that would break its line.
std::size_t put_fixup_lines(char* const at, const fixup_subrecord& fixup) {
    const unsigned type = fixup.location_type(record_is_32bit);
    if (location_sizes[type] == 0) return 0;
    const fix_data_value& fix = fixup.fix;
    const bool by_thread = fix.frame_by_thread();
    const unsigned frame = fix.frame();
    if (!by_thread && frame == 7) return 0;
    const location_prefix& prefix = location_prefixes[(fixup.segment_relative() ? 16u : 0u) + type];
    std::memcpy(at, prefix.text.data(), prefix.text.size());
    char* p = at + prefix.size;
    const unsigned offset = fixup.location();
    p = put_hex_digits(p, offset, 3);
    p = put_text(p, " (");
    const unsigned place = (offset + current_data_offset) & 0xFFFFu;
    p = put_hex_digits(p, place, place > 0xFFFu ? 4 : 3);
    p = put_text(p, "), ");
    if (by_thread) {
        p = put_text(p, "Frame thread #");
        *p++ = hex_digits[frame];
    } else {
        switch (frame) {
            case 0: p = put_index_name(p, at, "Frame segment ", segdef_table, fix.frame_datum); break;
            case 1: p = put_index_name(p, at, "Frame group ", grpdef_table, fix.frame_datum); break;
            case 2: p = put_index_name(p, at, "Frame external ", extdef_table, fix.frame_datum); break;
            case 3:
                p = put_text(p, "Frame #");
                p = put_hex_digits(p, fix.frame_datum, 4);
                break;
            case 4: p = put_text(p, "Frame is canonical"); break;
            case 6: p = put_text(p, "no frame"); break;
            default: break;  // 5: the location line stands alone
        }
        if (p == nullptr) return 0;
    }
    const char* target_line = nullptr;
    if (!by_thread && frame == 5) {
        *p++ = '\n';
        target_line = p;
        p = put_text(p, "           Frame & Target ");
    } else {
        p = put_text(p, ",\n");
        target_line = p;
        p = put_text(p, "           Target ");
    }
    const unsigned digits = record_is_32bit ? 8 : 4;
    if (fix.target_by_thread()) {
        p = put_text(p, "thread #");
        *p++ = hex_digits[fix.targt()];
        if (fix.has_displacement) p = put_hex_digits(put_text(p, ", displacement "), fix.displacement, digits);
    } else {
        const auto index = static_cast<std::uint16_t>(fix.target_datum);
        switch (fix.target_method()) {
            case 0:
            case 4: p = put_index_name(p, target_line, "segment ", segdef_table, index); break;
            case 1:
            case 5: p = put_index_name(p, target_line, "group ", grpdef_table, index); break;
            case 2:
            case 6: p = put_index_name(p, target_line, "external ", extdef_table, index); break;
            case 3:
                p = put_text(p, "frame #");
                p = put_hex_digits(p, fix.target_datum, digits);
                break;
            default:  // 7
                p = put_text(p, "frame #");
                p = put_hex_digits(p, fix.target_datum, 4);
                break;
        }
        if (p == nullptr) return 0;
        if (fix.has_displacement) p = put_hex_digits(put_text(p, ", offset "), fix.displacement, digits);
    }
    *p++ = '\n';
    return static_cast<std::size_t>(p - at);
}

}  // namespace

bool show_fixup(line_buffer& line, const fixup_subrecord& fixup, line_buffer* names) {
    append_location(line, fixup);
    return show_frame_target(line, fixup.fix, names);
}

void handle_fixupp(const record_context&) {
    line_buffer line(indent, ' ');
    // Fix-up lines make up much of a large listing. When every line is shown,
    // nothing observes the fix-ups and the bytes go out as they stand, most
    // of them are written straight into standard output's buffer by
    // put_fixup_lines; else they are built where they go out.
    const bool direct = !quiet_mode && observer_count == 0 && !terminal_safe;
    if (!direct) place_line_in_output(line);
    while (body_left()) {
        const fixup_subrecord sub = read_fixup_subrecord(record_is_32bit);
        if (sub.is_thread) {
            notify([&](record_observer& o) { o.on_thread(sub); });
            define_thread(module_fixups.threads, sub);
            // Quiet mode builds no line that it would drop.
            if (!next_write_shown()) continue;
            show_thread(line, sub);
        } else {
            if (direct) {
                // Option f's report first: it writes the pending output out.
                report_frame_target(sub.fix);
                if (char* at = begin_output_in_place(longest_fixup_lines)) {
                    if (const std::size_t used = put_fixup_lines(at, sub); used != 0) {
                        end_output_in_place(used);
                        continue;
                    }
                }
            }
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
