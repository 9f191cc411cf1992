#include "records/data/frame_target.hpp"

#include <array>
#include <cstdint>
#include <string_view>

#include "core/outcome.hpp"
#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/context.hpp"
#include "records/data/data_state.hpp"
#include "records/defs/tables.hpp"
#include "records/presentation.hpp"

namespace modpeek {

// Option f: the explicit frame methods and target bits that are reported, as
// the frame digit and the target digit, in the order of `reported_codes`.
constexpr std::array<std::string_view, 6> reported_code_texts = {"01", "20", "21", "50", "51", "52"};

// Writes the first fix-up of each reported frame/target combination of the
// run to standard error as "<file> -- <code>\r\n".
void report_frame_target_code(unsigned frame, unsigned targt) {
    for (std::size_t k = 0; k < reported_code_texts.size(); ++k) {
        std::string_view code = reported_code_texts[k];
        if (unsigned(code[0] - '0') != frame || unsigned(code[1] - '0') != targt) continue;
        if (reported_codes[k]) return;
        reported_codes[k] = true;
        std::string report = completed_name;
        report.append(" -- ");
        report.append(code);
        report.append("\r\n");
        write_error(report);
        return;
    }
}

namespace {

// A frame given as a relocatable segment where a group frame is expected. In
// quiet mode it brings out the record's header line and the frame's line, and
// makes the run end with status 1.
void check_group_frame(std::uint16_t segment) {
    if (!is_group_frame_warning(segment)) return;
    if (!quiet_mode) return;
    show_record_in_quiet_mode();
    exit_status = 1;
}

// Progress of the names line: nothing on it yet, a frame name on it, and an
// external target's name after the frame name.
enum class names_progress : std::uint8_t { empty, frame_named, external_named };

// Appends a displacement or an offset: 4 hex digits, or 8 in a 32-bit record.
void append_offset_value(line_buffer& line, std::string_view label, std::uint32_t value) {
    append_label_hex(line, label, value, record_is_32bit ? 8 : 4);
}

void show_target(line_buffer& line, const fix_data_value& fix, line_buffer* names, names_progress& progress) {
    if (fix.target_by_thread()) {
        line.append("thread #");
        append_hex(line, fix.targt(), 1);
        if (fix.has_displacement) append_offset_value(line, ", displacement ", fix.displacement);
        return;
    }
    const unsigned method = fix.target_method();
    const auto index = static_cast<std::uint16_t>(fix.target_datum);
    switch (method) {
        case 0:
        case 4:
            append_index_name(line, "segment ", segdef_table, index);
            break;
        case 1:
        case 5:
            append_index_name(line, "group ", grpdef_table, index);
            break;
        case 2:
        case 6:
            if (progress != names_progress::empty) {
                // After a frame's name, the external's name goes on the names
                // line only.
                append_index_name(*names, " X ", extdef_table, index);
                progress = names_progress::external_named;
            } else {
                append_index_name(line, "external ", extdef_table, index);
            }
            break;
        case 3:
            // An explicit frame number: as wide as a displacement.
            line.append("frame #");
            append_hex(line, fix.target_datum, record_is_32bit ? 8 : 4);
            break;
        default:  // 7
            line.append("frame #");
            append_hex(line, fix.target_datum, 4);
            break;
    }
    if (fix.has_displacement) append_offset_value(line, ", offset ", fix.displacement);
}

}  // namespace

bool show_frame_target(line_buffer& line, const fix_data_value& fix, line_buffer* names) {
    names_progress progress = names_progress::empty;
    report_frame_target(fix);
    bool frame_line_done = false;  // frame methods 5 and 7 end the frame line themselves
    if (fix.frame_by_thread()) {
        line.append("Frame thread #");
        append_hex(line, fix.frame(), 1);
    } else {
        switch (fix.frame()) {
            case 0:
                if (names != nullptr) {
                    append_index_name(*names, "", segdef_table, fix.frame_datum);
                    progress = names_progress::frame_named;
                } else {
                    append_index_name(line, "Frame segment ", segdef_table, fix.frame_datum);
                }
                check_group_frame(fix.frame_datum);
                break;
            case 1:
                if (names != nullptr) {
                    append_index_name(*names, "", grpdef_table, fix.frame_datum);
                    progress = names_progress::frame_named;
                } else {
                    append_index_name(line, "Frame group ", grpdef_table, fix.frame_datum);
                }
                break;
            case 2:
                append_index_name(line, "Frame external ", extdef_table, fix.frame_datum);
                break;
            case 3:
                line.append("Frame #");
                append_hex(line, fix.frame_datum, 4);
                break;
            case 4:
                line.append("Frame is canonical");
                break;
            case 5:
                // The target's own frame: the caller's text stands alone.
                write_line(line);
                line.resize(indent);
                line.append("  Frame & Target ");
                frame_line_done = true;
                break;
            case 6:
                line.append("no frame");
                break;
            default:  // 7: no frame, no target; the caller writes its text as it is
                return false;
        }
    }
    if (!frame_line_done) {
        line.push_back(',');
        write_line(line);
        line.resize(indent);
        line.append("  Target ");
    }
    show_target(line, fix, names, progress);
    return progress == names_progress::external_named;
}

}  // namespace modpeek
