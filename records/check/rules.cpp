// The rules of --check that records other than the module's header and end
// are held to: segments and groups, publics, the bounds of data, fix-ups and
// start addresses.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "driver/walker.hpp"
#include "input/cursor.hpp"
#include "output/format.hpp"
#include "records/check/check.hpp"
#include "records/check/module_state.hpp"

namespace modpeek {

namespace {

constexpr std::uint64_t big_length_16 = 0x10000;      // B bit in SEGDEF: 64K bytes
constexpr std::uint64_t big_length_32 = 0x100000000;  // B bit in SEGD32: 4G bytes

// Bytes that a fix-up changes, by its 4-bit location type; 0 for the types
// that the format does not define.
constexpr std::array<std::string_view, 16> location_words = {
    "low byte", "16-bit offset", "16-bit base", "16:16 pointer", "high byte", "16-bit loader-resolved offset",
    "", "", "", "32-bit offset", "", "16:32 pointer", "", "32-bit loader-resolved offset", "", ""};

// Offsets and lengths are shown with 4 hex digits in the 16-bit records and
// 8 in the 32-bit ones, as the listing shows them.
void append_offset(line_buffer& line, std::uint64_t value) { append_hex(line, value, record_is_32bit ? 8 : 4); }

// The place in the definition tables of the module's segment `segment`:
// the tables number the segments of all modules in one sequence.
std::size_t segment_slot(std::uint16_t segment) { return std::size_t{segdef_table.module_start} + segment - 1u; }

// A segment or group of the module for a sentence: its name, or its index
// when the name is empty.
void append_definition(line_buffer& line, std::string_view noun, const definition_table& table, std::size_t slot,
                       std::uint16_t index) {
    line << noun;
    name_ref name = slot < table.count ? table.entries[slot] : empty_name();
    if (name_text_size(name) == 0) {
        append_hex(line, index, 4);
    } else {
        append_name_text(line, name);
    }
}

void append_segment(line_buffer& line, std::uint16_t segment) {
    append_definition(line, "segment ", segdef_table, segment_slot(segment), segment);
}

void append_group(line_buffer& line, std::uint16_t group) {
    append_definition(line, "group ", grpdef_table, std::size_t{grpdef_table.module_start} + group - 1u, group);
}

// The noun of the subrecord whose fix data is read: a start address in
// MODEND, a fix-up in FIXUPP.
std::string_view fix_noun() { return (checked_type & 0xFE) == 0x8A ? "start address" : "fix-up"; }

void undefined_frame_method(unsigned method) {
    line_buffer& f = begin_finding();
    f << "Frame method F";
    append_decimal(f, method);
    f << " is not one the format defines (F0 to F5)";
    if (method == 6) f << "; the early Intel format used F6 for no frame";
    end_finding();
}

void undefined_target_method() {
    begin_finding() << "Target method T7 is not one the format defines (T0 to T6)";
    end_finding();
}

// Bytes of the iterated data blocks from the cursor to the end of the record
// once expanded, counted exactly up to a ceiling far above any segment's
// length; a size past it is held at `saturated` (ceiling + 1), which says
// "more than the ceiling". Nesting deeper than any sound record holds is not
// followed.
constexpr std::uint64_t size_ceiling = std::uint64_t{1} << 40;
constexpr std::uint64_t saturated = size_ceiling + 1;

std::uint64_t times(std::uint64_t a, std::uint64_t b) {
    if (a == 0 || b == 0) return 0;
    if (a > size_ceiling / b) return saturated;
    return std::min(a * b, saturated);
}

std::uint64_t plus(std::uint64_t a, std::uint64_t b) { return std::min(a + b, saturated); }

std::uint64_t expanded_block(unsigned depth) {
    std::uint64_t repeat = record_is_32bit ? read_dword() : read_word();
    std::uint16_t blocks = read_word();
    if (blocks == 0) {
        std::uint8_t n = read_byte();
        skip_bytes(n);
        return times(repeat, n);
    }
    std::uint64_t content = 0;
    for (std::uint16_t k = 0; k < blocks && body_left() && depth < 1000; ++k) {
        content = plus(content, expanded_block(depth + 1));
    }
    return times(repeat, content);
}

// The data record just handled holds `size` data bytes, at `offset` of
// `segment` when the segment is known: fix-ups may follow it, and its bytes
// must lie within the segment.
void open_data_record(std::uint32_t size) {
    module_check.data_seen = true;
    module_check.data_open = true;
    module_check.data_size = size;
}

void check_data_bounds(std::uint16_t segment, std::uint32_t offset, std::uint64_t size, bool expanded) {
    if (!in_module(segdef_table, segment)) return;
    std::uint64_t length = segment_lengths[segment_slot(segment)];
    std::uint64_t end = std::uint64_t{offset} + size;
    if (end <= length) return;
    line_buffer& f = begin_finding();
    f << (expanded ? "The iterated data, " : "The data, ");
    if (size > size_ceiling) {
        f << "more than ";
        size = size_ceiling;
    }
    append_hex(f, size, 4);
    f << (expanded ? " bytes once expanded from offset " : " bytes from offset ");
    append_offset(f, offset);
    f << ", run past the end of ";
    append_segment(f, segment);
    f << " (length ";
    append_offset(f, length);
    f << ")";
    end_finding();
}

}  // namespace

void check_segdef(std::uint8_t acbp, std::uint32_t length) {
    unsigned alignment = acbp >> 5;
    unsigned combination = (acbp >> 2) & 7u;
    bool big = (acbp & 0x02) != 0;
    std::uint16_t segment = segdef_table.count;
    if (segment != 0) {
        segment_lengths[segment - 1u] = big ? (record_is_32bit ? big_length_32 : big_length_16) : length;
        segment_groups[segment - 1u] = 0;
    }
    if (big && length != 0) {
        line_buffer& f = begin_finding();
        f << "The B bit makes the segment " << (record_is_32bit ? "4G" : "64K")
          << " bytes long, so its length field must be 0, not ";
        append_offset(f, length);
        end_finding();
    }
    if (alignment == 7) {
        begin_finding() << "Alignment 7 is not one the format defines (0 to 6)";
        end_finding();
    }
    if (combination == 3) {
        begin_finding() << "Combination 3 is not one the format defines";
        end_finding();
    }
}

void check_group_component(std::uint8_t descriptor) {
    if (descriptor != 0xFE && descriptor != 0xFD) return;
    begin_finding() << "Group component " << (descriptor == 0xFE ? "FE (an external index)" : "FD (segment, class and overlay names)")
                    << " is a form of the early Intel format; the current format has only the segment-index form FF";
    end_finding();
}

void check_group_member(std::uint16_t segment) {
    if (!in_module(segdef_table, segment)) return;
    std::uint16_t group = module_count(grpdef_table);
    std::uint16_t& member_of = segment_groups[segment_slot(segment)];
    if (member_of != 0 && member_of != group) {
        line_buffer& f = begin_finding();
        f << "The ";
        append_segment(f, segment);
        f << " is already a member of ";
        append_group(f, member_of);
        f << "; a segment belongs to one group at most";
        end_finding();
        return;
    }
    member_of = group;
}

void check_public(name_ref name, std::uint32_t offset, std::uint16_t segment) {
    bool local = (checked_type & 0xFE) == 0xB6;
    // Names are compared byte for byte, as the record holds them.
    std::string_view text;
    if (name.available != 0)
        text = std::string_view(reinterpret_cast<const char*>(name.bytes) + 1,
                                std::min<std::size_t>(name.bytes[0], name.available - 1));
    auto& defined = local ? module_check.local_publics : module_check.publics;
    if (!defined.insert(text)) {
        line_buffer& f = begin_finding();
        f << (local ? "The local public " : "The public ");
        append_name_text(f, name);
        f << " is defined a second time in this module";
        end_finding();
    }
    if (!in_module(segdef_table, segment)) return;
    std::uint64_t length = segment_lengths[segment_slot(segment)];
    if (offset <= length) return;
    line_buffer& f = begin_finding();
    f << (local ? "The local public " : "The public ");
    append_name_text(f, name);
    f << " lies at offset ";
    append_offset(f, offset);
    f << ", past the end of ";
    append_segment(f, segment);
    f << " (length ";
    append_offset(f, length);
    f << ")";
    end_finding();
}

void check_enumerated_data(std::uint16_t segment, std::uint32_t offset, std::uint32_t size) {
    open_data_record(size);
    check_data_bounds(segment, offset, size, false);
}

void check_iterated_data(std::uint16_t segment, std::uint32_t offset) {
    open_data_record(remaining_count());
    record_cursor saved = cursor;
    std::uint64_t size = 0;
    while (body_left() && size <= size_ceiling) size = plus(size, expanded_block(0));
    cursor = saved;
    check_data_bounds(segment, offset, size, true);
}

void check_comdat_data(std::uint32_t size) { open_data_record(size); }

void check_thread(std::uint8_t thread_data) {
    unsigned method = (thread_data >> 2) & 7u;
    unsigned thread = thread_data & 3u;
    if ((thread_data & 0x40) != 0) {
        module_check.frame_threads[thread] = static_cast<int>(method);
        if (method >= 6) undefined_frame_method(method);
    } else {
        // Only the two low bits of a target thread's method count: the P bit
        // of each fix-up that names the thread gives the third.
        module_check.target_threads[thread] = static_cast<int>(method & 3u);
    }
}

void check_fixup_location_rule(std::uint8_t first, std::uint8_t second) {
    check_module_state& m = module_check;
    if (!m.data_open && !m.told_no_data) {
        begin_finding() << "Fix-up subrecords stand in a FIXUPP that does not follow a data record "
                           "(LEDATA, LIDATA or COMDAT)";
        end_finding();
        m.told_no_data = true;
    }
    unsigned type = (first >> 2) & 0xFu;
    unsigned size = location_sizes[type];
    if (size == 0) {
        line_buffer& f = begin_finding();
        f << "Location type ";
        append_decimal(f, type);
        f << " is not one the format defines (0 to 5, 9, 11 and 13)";
        end_finding();
        return;
    }
    unsigned offset = ((first & 3u) << 8) | second;
    if (!m.data_open || offset + size <= m.data_size) return;
    line_buffer& f = begin_finding();
    f << "The location at ";
    append_hex(f, offset, 3);
    f << ", a " << location_words[type] << " of ";
    append_decimal(f, size);
    f << (size == 1 ? " byte" : " bytes") << ", runs past the ";
    append_hex(f, m.data_size, 4);
    f << " bytes of the data record's data";
    end_finding();
}

void check_fix_data_rule(std::uint8_t fix_data) {
    const check_module_state& m = module_check;
    bool frame_by_thread = (fix_data & 0x80) != 0;
    unsigned frame = (fix_data >> 4) & 7u;
    bool target_by_thread = (fix_data & 0x08) != 0;
    unsigned p = (fix_data & 0x04) != 0 ? 4u : 0u;
    unsigned targt = fix_data & 3u;

    int frame_method = static_cast<int>(frame);
    if (frame_by_thread) {
        // A frame thread's number is the Frame field modulo 4.
        frame_method = m.frame_threads[frame & 3u];
        if (frame_method < 0) {
            line_buffer& f = begin_finding();
            f << "The " << fix_noun() << " names frame thread ";
            append_decimal(f, frame & 3u);
            f << ", which no thread subrecord of this module has defined";
            end_finding();
        }
    } else if (frame >= 6) {
        undefined_frame_method(frame);
    }
    if (frame_method == 4 && !m.data_seen) {
        begin_finding() << "Frame method F4 (the segment of the data record before) comes before any LEDATA, "
                           "LIDATA or COMDAT of this module";
        end_finding();
    }
    if (target_by_thread) {
        int method = m.target_threads[targt];
        if (method < 0) {
            line_buffer& f = begin_finding();
            f << "The " << fix_noun() << " names target thread ";
            append_decimal(f, targt);
            f << ", which no thread subrecord of this module has defined";
            end_finding();
        } else if (static_cast<unsigned>(method) + p == 7) {
            undefined_target_method();
        }
    } else if (targt + p == 7) {
        undefined_target_method();
    }
}

void check_segment_frame(std::uint16_t segment) {
    line_buffer& f = begin_finding();
    f << "The " << fix_noun() << "'s frame is the relocatable ";
    append_segment(f, segment);
    f << " (F0) where a group frame is usual: the format allows it, but the address then counts from the "
         "segment's own base";
    if (in_module(segdef_table, segment) && segment_groups[segment_slot(segment)] != 0) {
        f << ", not from its ";
        append_group(f, segment_groups[segment_slot(segment)]);
    }
    end_finding();
}

}  // namespace modpeek
