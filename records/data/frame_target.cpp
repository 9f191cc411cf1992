#include "records/data/frame_target.hpp"

#include <array>
#include <cstdint>
#include <string_view>

#include "driver/options.hpp"
#include "driver/outcome.hpp"
#include "driver/walker.hpp"
#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/check/check.hpp"
#include "records/data/data_state.hpp"
#include "records/defs/tables.hpp"

namespace modpeek {

namespace {

// Fix data byte: F (bit 7), Frame (bits 6-4), T (bit 3), P (bit 2), Targt
// (bits 1-0).
struct fix_data {
    bool frame_by_thread;
    unsigned frame;  // frame method, or frame thread number
    bool target_by_thread;
    bool no_displacement;
    unsigned targt;  // low bits of the target method, or target thread number
};

fix_data decode_fix_data(std::uint8_t b) {
    return {(b & 0x80) != 0, (b >> 4) & 7u, (b & 0x08) != 0, (b & 0x04) != 0, b & 3u};
}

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

// True when a frame segment index names a relocatable segment where a group
// frame is expected.
bool is_group_frame_warning(std::uint16_t segment) {
    if (segment == 0 || segment > segdef_table.count) return false;
    return seg_align[segment - 1u] != 0;  // 0: an absolute segment
}

// A frame given as a relocatable segment where a group frame is expected. In
// quiet mode it brings out the record's header line and the frame's line, and
// makes the run end with status 1.
void check_group_frame(std::uint16_t segment) {
    if (!is_group_frame_warning(segment)) return;
    if (!quiet_mode) return;
    show_record_in_quiet_mode();
    exit_status = 1;
}

// Reads an offset or displacement: a word, or a dword in a 32-bit record.
void skip_offset() {
    if (record_is_32bit) {
        read_dword();
    } else {
        read_word();
    }
}

// Progress of the cross-reference line: nothing on it yet, a frame name on
// it, and an external target's name after the frame name.
enum class xref_progress : std::uint8_t { empty, frame_named, external_named };

// The target's datum (its index, 0 for a thread or a frame number) and its
// displacement (0 where there is none).
struct target_values {
    std::uint16_t datum = 0;
    std::uint32_t displacement = 0;
};

target_values show_target(line_buffer& line, const fix_data& fix, xref_progress& xref) {
    target_values v;
    if (fix.target_by_thread) {
        line.append("thread #");
        append_hex(line, fix.targt, 1);
        if (!fix.no_displacement) v.displacement = append_offset_hex(line, ", displacement ");
        return v;
    }
    unsigned method = fix.targt + (fix.no_displacement ? 4 : 0);
    switch (method) {
        case 0:
        case 4:
            v.datum = append_index_ref(line, "segment ", segdef_table, false);
            break;
        case 1:
        case 5:
            v.datum = append_index_ref(line, "group ", grpdef_table, false);
            break;
        case 2:
        case 6:
            if (xref != xref_progress::empty && option('z')) {
                // The external's name goes on the cross-reference line only.
                v.datum = append_index_ref(xref_line, " X ", extdef_table, false);
                xref = xref_progress::external_named;
            } else {
                v.datum = append_index_ref(line, "external ", extdef_table, false);
            }
            break;
        case 3:
            // An explicit frame number: as wide as a displacement.
            line.append("frame #");
            if (record_is_32bit) {
                append_hex(line, read_dword(), 8);
            } else {
                append_hex(line, read_word(), 4);
            }
            break;
        default:  // 7
            line.append("frame #");
            append_hex(line, read_word(), 4);
            break;
    }
    if (method < 3) v.displacement = append_offset_hex(line, ", offset ");
    return v;
}

}  // namespace

void show_frame_target(line_buffer& line) {
    const std::uint8_t fix_byte = read_byte();
    if (check_mode) check_fix_data(fix_byte);
    const fix_data fix = decode_fix_data(fix_byte);
    const bool xref_mode = option('z');
    xref_progress xref = xref_progress::empty;
    if (xref_mode && xref_line.size() > indent) xref_line.resize(indent);
    if (!fix.frame_by_thread && option('f')) report_frame_target_code(fix.frame, fix.targt);

    bool frame_line_done = false;  // frame methods 5 and 7 end the frame line themselves
    std::uint16_t frame_datum = 0;
    if (fix.frame_by_thread) {
        line.append("Frame thread #");
        append_hex(line, fix.frame, 1);
    } else {
        switch (fix.frame) {
            case 0: {
                std::uint16_t segment;
                if (xref_mode) {
                    segment = append_index_ref(xref_line, "", segdef_table, false);
                    xref = xref_progress::frame_named;
                } else {
                    segment = append_index_ref(line, "Frame segment ", segdef_table, false);
                }
                check_group_frame(segment);
                frame_datum = segment;
                break;
            }
            case 1:
                if (xref_mode) {
                    frame_datum = append_index_ref(xref_line, "", grpdef_table, false);
                    xref = xref_progress::frame_named;
                } else {
                    frame_datum = append_index_ref(line, "Frame group ", grpdef_table, false);
                }
                break;
            case 2:
                append_index_ref(line, "Frame external ", extdef_table, false);
                break;
            case 3:
                line.append("Frame #");
                append_hex(line, read_word(), 4);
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
                return;
        }
    }
    if (!frame_line_done) {
        line.push_back(',');
        write_line(line);
        line.resize(indent);
        line.append("  Target ");
    }
    const target_values target = show_target(line, fix, xref);
    if (check_mode) check_frame_target(fix_byte, frame_datum, target.datum, target.displacement);
    if (xref == xref_progress::external_named && xref_mode) {
        force_flag = true;
        write_line(xref_line);
    }
}

bool pass_frame_target_unshown() {
    if (option('z')) return false;
    const fix_data fix = decode_fix_data(read_byte());
    if (!fix.frame_by_thread && option('f')) report_frame_target_code(fix.frame, fix.targt);
    if (!fix.frame_by_thread) {
        switch (fix.frame) {
            case 0:
                if (is_group_frame_warning(read_index())) return false;
                break;
            case 1:
            case 2:
                read_index();
                break;
            case 3:
                read_word();
                break;
            case 7:
                return true;  // no frame, no target
            default:  // 4, 5, 6: nothing to read
                break;
        }
    }
    if (fix.target_by_thread) {
        if (!fix.no_displacement) skip_offset();
        return true;
    }
    unsigned method = fix.targt + (fix.no_displacement ? 4 : 0);
    if (method == 3) {
        skip_offset();  // an explicit frame number, as wide as a displacement
    } else if (method == 7) {
        read_word();
    } else {
        read_index();
    }
    if (method < 3) skip_offset();
    return true;
}

}  // namespace modpeek
