// The rules of --check that records other than the module's header and end
// are held to: segments and groups, publics, the bounds of data, fix-ups and
// start addresses.
#include <algorithm>
#include <iterator>
#include <utility>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "input/cursor.hpp"
#include "output/format.hpp"
#include "records/check/check.hpp"
#include "records/check/module_state.hpp"
#include "records/data/location_types.hpp"
#include "records/context.hpp"

namespace modpeek {

namespace {


// Offsets and lengths are shown with 4 hex digits in the 16-bit records and
// 8 in the 32-bit ones, as the listing shows them.
void append_offset(line_buffer& line, std::uint64_t value) { append_hex(line, value, record_is_32bit ? 8 : 4); }

// The place in the definition tables of the module's segment `segment`:
// the tables number the segments of all modules in one sequence.
std::size_t segment_slot(std::uint16_t segment) { return module_segment_slot(segment); }

// The length of the module's segment `segment`, unknown when its SEGDEF's
// fields did not fill the record.
std::uint64_t segment_length(std::uint16_t segment) {
    const segment_value& s = segments[segment_slot(segment)];
    return s.fields_cut ? unknown_length : s.length();
}

// The module's own index of the group that took the module's segment
// `segment` as a member, 0 for none.
std::uint16_t group_of(std::uint16_t segment) {
    const std::uint16_t taken = segments[segment_slot(segment)].group;
    return taken == 0 ? 0 : static_cast<std::uint16_t>(taken - grpdef_table.module_start);
}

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

// Iterated data once expanded is counted exactly up to a ceiling far above
// any segment's length; a size past it is held at `saturated` (ceiling + 1),
// which says "more than the ceiling".
constexpr std::uint64_t size_ceiling = std::uint64_t{1} << 40;
constexpr std::uint64_t saturated = size_ceiling + 1;

// The data record just handled holds `size` data bytes, at `offset` of
// `segment` when the segment is known: fix-ups may follow it, and its bytes
// must lie within the segment.
void open_data_record(std::uint32_t size) {
    check_module_state& m = module_check;
    m.data_seen = true;
    m.data_open = true;
    m.data_size = size;
    m.data_iterated = false;
    m.content_runs.clear();
    m.coment_after_data = false;
}

// True when group `group` of the module is one whose members its GRPDEF
// names. The group FLAT of 32-bit flat-model code names none, or only some:
// it stands for the whole address space and holds every segment.
bool holds_segments(std::uint16_t group) {
    const std::size_t slot = std::size_t{grpdef_table.module_start} + group - 1u;
    if (slot >= grpdef_table.count || groups[slot].members == 0) return false;
    const name_ref name = grpdef_table.entries[slot];
    if (name.shown == 4) {
        const std::uint8_t* c = name.bytes + 1;
        auto up = [](std::uint8_t b) { return b >= 'a' && b <= 'z' ? static_cast<std::uint8_t>(b - 32) : b; };
        if (up(c[0]) == 'F' && up(c[1]) == 'L' && up(c[2]) == 'A' && up(c[3]) == 'T') return false;
    }
    return true;
}

// The fix-up subrecords of a FIXUPP after a LINNUM: IBM's compilers fix up
// the segment address in the header of their own line-number table so, which
// their linker accepts; a location outside the table fixes bytes of no record.
void check_line_table_location(unsigned offset, unsigned size) {
    check_module_state& m = module_check;
    if (offset + size <= m.line_table_size) {
        if (!m.told_no_data) {
            begin_finding(severity::note)
                << "Fix-up subrecords stand in a FIXUPP that follows a LINNUM, not a data record: they fix up the "
                   "line-number table of that record, as IBM's compilers write it";
            end_finding();
            m.told_no_data = true;
        }
        return;
    }
    line_buffer& f = begin_finding();
    f << "The location at ";
    append_hex(f, offset, 3);
    f << " of a FIXUPP after a LINNUM runs past the ";
    append_hex(f, m.line_table_size, 4);
    f << " bytes of that record's line-number table";
    end_finding();
}

// A fix-up of iterated data must change content bytes of one innermost block:
// a location that covers a repeat count, a block count or a content length
// changes how the record expands.
void check_iterated_location(unsigned offset, unsigned size) {
    const auto& runs = module_check.content_runs;
    auto after = std::upper_bound(runs.begin(), runs.end(), offset,
                                  [](unsigned at, const std::pair<std::uint32_t, std::uint32_t>& run) {
                                      return at < run.first;
                                  });
    if (after != runs.begin() && offset + size <= std::prev(after)->second) return;
    line_buffer& f = begin_finding();
    f << "The location at ";
    append_hex(f, offset, 3);
    f << " of the iterated data covers a repeat count, a block count or a length byte, not only content bytes";
    end_finding();
}

void check_data_bounds(std::uint16_t segment, std::uint32_t offset, std::uint64_t size, bool expanded) {
    if (!in_module(segdef_table, segment)) return;
    std::uint64_t length = segment_length(segment);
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

void check_segdef(const segment_value& seg) {
    if (seg.big() && seg.length_field != 0) {
        line_buffer& f = begin_finding();
        f << "The B bit makes the segment " << (record_is_32bit ? "4G" : "64K")
          << " bytes long, so its length field must be 0, not ";
        append_offset(f, seg.length_field);
        end_finding();
    }
    if (seg.alignment() == 7) {
        begin_finding() << "Alignment 7 is not one the format defines (0 to 6)";
        end_finding();
    }
    if (seg.combination() == 3) {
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
    const std::uint16_t member_of = group_of(segment);
    const std::uint16_t group = module_count(grpdef_table);
    if (member_of != 0 && member_of != group) {
        line_buffer& f = begin_finding();
        f << "The ";
        append_segment(f, segment);
        f << " is already a member of ";
        append_group(f, member_of);
        f << "; a segment belongs to one group at most";
        end_finding();
    }
}

namespace {

// A public whose check is held back: the record's next few publics are
// checked together, so that the name set's loads for them are under way at
// once (a large module's set is far larger than the cache) instead of one
// after the other. `findings_at`: where the pending findings ended when it
// came, where its findings go. The publics held are those of one record:
// one base segment, and all local or none.
struct held_public {
    name_ref name;
    std::uint32_t hash;
    std::uint32_t offset;
    std::size_t findings_at;
};

constexpr std::size_t most_held = 16;
std::array<held_public, most_held> held_publics;
std::size_t held_count = 0;
std::uint16_t held_segment = 0;

bool local_publics_record() { return (checked_type & 0xFE) == 0xB6; }

// The findings of a public: a name defined before, an offset past the end
// of its segment (`length`, when the module defined the segment).
void write_public_findings(const held_public& p, bool repeated, bool bounded, std::uint64_t length) {
    const std::string_view kind = local_publics_record() ? "The local public " : "The public ";
    if (repeated) {
        line_buffer& f = begin_finding();
        f << kind;
        append_name_text(f, p.name);
        f << " is defined a second time in this module";
        end_finding();
    }
    if (!bounded || p.offset <= length) return;
    // Linkers add the offset to the segment's base whatever it is; a
    // compiler may give a public that has no address of its own such an
    // offset.
    line_buffer& f = begin_finding(severity::note);
    f << kind;
    append_name_text(f, p.name);
    f << " lies at offset ";
    append_offset(f, p.offset);
    f << ", past the end of ";
    append_segment(f, held_segment);
    f << " (length ";
    append_offset(f, length);
    f << ")";
    end_finding();
}

// The publics of a PUBDEF, PUBD32, LPUBDEF or LPUBD32 body that lies at
// [p, end) of the image, counted from its bytes: past the base (a group and
// a segment index, and a frame number when both are 0), each public's name,
// offset and type index.
std::size_t count_publics(image_pos p, image_pos end, bool is_32bit) {
    const std::span<const std::uint8_t> image = file_image;
    const auto index = [&]() -> unsigned {
        if (p >= end) return 0;
        unsigned value = image[p++];
        if ((value & 0x80) == 0) return value;
        return p < end ? ((value & 0x7Fu) << 8) | image[p++] : 0;
    };
    const unsigned group = index();
    if (index() == 0 && group == 0) p += 2;
    std::size_t count = 0;
    while (p < end) {
        ++count;
        p += 1u + image[p] + (is_32bit ? 4u : 2u);
        if (p < end) p += (image[p] & 0x80) != 0 ? 2u : 1u;
    }
    return count;
}

// A module of many publics: the name sets make room at once for all that
// the module's records from the current one on define (to its MODEND or
// the next module's header), counted from the records' bytes, in place of
// doubling their slots (and placing every name again) as the names come.
void make_room_for_publics() {
    const std::span<const std::uint8_t> image = file_image;
    std::size_t publics = 0;
    std::size_t local_publics = 0;
    for (image_pos pos = checked_start; pos < image.size() && image.size() - pos >= 3;) {
        const std::uint8_t type = image[pos];
        if (type == 0x8A || type == 0x8B || (pos != checked_start && (type == 0x80 || type == 0x82))) break;
        const std::size_t length = image[pos + 1] | std::size_t{image[pos + 2]} << 8;
        const image_pos body = pos + 3;
        // The body, but for its checksum byte.
        const image_pos end = std::min<image_pos>(body + (length == 0 ? 0 : length - 1), image.size());
        if (type == 0x90 || type == 0x91) publics += count_publics(body, end, type == 0x91);
        if (type == 0xB6 || type == 0xB7) local_publics += count_publics(body, end, type == 0xB7);
        pos = body + length;
    }
    check_module_state& m = module_check;
    m.publics.reserve(m.publics.size() + publics);
    m.local_publics.reserve(m.local_publics.size() + local_publics);
}

// Names in a set from which its module's publics still to come are counted.
constexpr std::size_t many_publics = std::size_t{1} << 15;

}  // namespace

void check_held_publics() {
    if (held_count == 0) return;
    name_set& defined = local_publics_record() ? module_check.local_publics : module_check.publics;
    const bool bounded = in_module(segdef_table, held_segment);
    const std::uint64_t length = bounded ? segment_length(held_segment) : 0;
    // Each one's findings move back to where the findings ended when it
    // came, after those of the publics before it: the order of the record.
    std::size_t size = pending_findings_size();
    std::size_t moved = 0;
    for (std::size_t k = 0; k < held_count; ++k) {
        const held_public& p = held_publics[k];
        const bool repeated = !defined.insert(p.name.bytes, p.name.available, p.hash);
        if (!repeated && (!bounded || p.offset <= length)) continue;
        write_public_findings(p, repeated, bounded, length);
        const std::size_t after = pending_findings_size();
        move_pending_findings(p.findings_at + moved, size);
        moved += after - size;
        size = after;
    }
    held_count = 0;
}

void check_public(name_ref name, std::uint32_t offset, std::uint16_t segment) {
    if (held_count != 0 && segment != held_segment) check_held_publics();
    held_segment = segment;
    const auto hash = static_cast<std::uint32_t>(hash_name_bytes(name_set::text_of(name.bytes, name.available)));
    name_set& defined = local_publics_record() ? module_check.local_publics : module_check.publics;
    if (defined.size() >= many_publics && !module_check.publics_counted) {
        module_check.publics_counted = true;
        make_room_for_publics();
    }
    defined.prefetch(hash);
    held_publics[held_count++] = {name, hash, offset, pending_findings_size()};
    if (held_count == most_held) check_held_publics();
}

void check_enumerated_data(std::uint16_t segment, std::uint32_t offset, std::uint32_t size) {
    open_data_record(size);
    check_data_bounds(segment, offset, size, false);
}

void check_iterated_data(std::uint16_t segment, std::uint32_t offset, const iterated_data& data) {
    // The record's data: from the first block to the body's end.
    open_data_record(static_cast<std::uint32_t>(cursor.end > data.start ? cursor.end - data.start : 0));
    check_module_state& m = module_check;
    m.data_iterated = true;
    // Fix-ups must land in the content bytes of innermost blocks.
    for (const iterated_block& b : data.blocks) {
        if (b.repeat_cut || b.block_count != 0 || b.data_length == 0) continue;
        const auto first = static_cast<std::uint32_t>(b.data_offset - data.start);
        m.content_runs.emplace_back(first, first + b.data_length);
    }
    check_data_bounds(segment, offset, expanded_size(data, saturated), true);
}

void check_comdat_data(std::uint32_t size) { open_data_record(size); }

void check_comdat_symbol(std::uint8_t flags, std::uint16_t public_name) {
    check_module_state& m = module_check;
    const bool continued = (flags & 0x01) != 0;
    if (continued && public_name != 0) {
        if (m.comdat_symbols.count(public_name) == 0) {
            line_buffer& f = begin_finding();
            f << "The COMDAT continues symbol ";
            append_name_text(f, table_name(namdef, public_name));
            f << ", which no earlier COMDAT of this module began";
            end_finding();
        } else if (m.last_comdat_symbol != public_name) {
            line_buffer& f = begin_finding();
            f << "The COMDAT continues symbol ";
            append_name_text(f, table_name(namdef, public_name));
            f << ", but the COMDAT before it is of another symbol";
            end_finding();
        }
    }
    if (public_name != 0) m.comdat_symbols.insert(public_name);
    m.last_comdat_symbol = public_name;
}

const definition_table& fix_datum_table(unsigned method) {
    static constexpr std::array<const definition_table*, 3> tables = {&segdef_table, &grpdef_table, &extdef_table};
    return *tables[method % 3];
}

void check_thread(const fixup_subrecord& thread) {
    const unsigned method = thread.thread_method();
    if (thread.frame_thread()) {
        if (method < 3) check_index(fix_datum_table(method), thread.thread_datum);
        if (method >= 6) undefined_frame_method(method);
    } else if (method < 7 && method % 4 != 3) {
        check_index(fix_datum_table(method % 4), thread.thread_datum);
    }
}

void check_fixup_location_rule(std::uint8_t first, std::uint8_t second) {
    check_module_state& m = module_check;
    if (!m.data_open && m.line_table_open) {
        unsigned size = location_sizes[(first >> 2) & 0xFu];
        if (size != 0) {
            check_line_table_location(((first & 3u) << 8) | second, size);
            return;
        }
    }
    if (m.data_note_due) {
        begin_finding(severity::note) << "A COMENT stands between the data record and this FIXUPP, as Watcom's "
                                         "tools write it; the fix-ups still apply to that data record";
        end_finding();
        m.data_note_due = false;
    }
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
    if (!m.data_open) return;
    if (offset + size <= m.data_size) {
        if (m.data_iterated) check_iterated_location(offset, size);
        return;
    }
    line_buffer& f = begin_finding();
    f << "The location at ";
    append_hex(f, offset, 3);
    f << ", a " << location_types[type].words << " of ";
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
    const fixup_threads& threads = module_fixups.threads;
    if (frame_by_thread) {
        // A frame thread's number is the Frame field modulo 4.
        frame_method = threads.frame[frame & 3u].defined ? static_cast<int>(threads.frame[frame & 3u].method) : -1;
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
        int method = threads.target[targt].defined ? static_cast<int>(threads.target[targt].method) : -1;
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

void check_frame_target(const fixup_subrecord& fixup) {
    const resolved_fixup fix = resolve_fixup(fixup, module_fixups.threads, module_fixups.data_segment,
                                             module_fixups.data_offset, record_is_32bit);
    // Only a target segment (T0 or T4) is placed well enough to be judged.
    if (fix.target_method < 0 || (fix.target_method & 3) != 0) return;
    const auto target = static_cast<std::uint16_t>(fix.target_datum);
    if (!in_module(segdef_table, target)) return;
    const std::uint16_t target_group = group_of(target);
    if (fix.frame_method == 0 && in_module(segdef_table, fix.frame_datum) && fix.frame_datum != target &&
        target_group != 0 && group_of(fix.frame_datum) != target_group) {
        // The frame is another segment than the target's, outside the group
        // that the target's segment belongs to.
        line_buffer& f = begin_finding();
        f << "The " << fix_noun() << "'s frame is ";
        append_segment(f, fix.frame_datum);
        f << ", but its target ";
        append_segment(f, target);
        f << " lies in ";
        append_group(f, target_group);
        f << ", which that segment is not part of: the frame cannot be known to reach the target";
        end_finding();
    } else if (fix.frame_method == 1 && in_module(grpdef_table, fix.frame_datum) && target_group != 0 &&
               target_group != fix.frame_datum && holds_segments(fix.frame_datum)) {
        // Groups of one name combine across modules, so a group frame may
        // hold a segment that this module's GRPDEF does not name; but a
        // segment belongs to one group at most, and this one is in another.
        line_buffer& f = begin_finding();
        f << "The " << fix_noun() << "'s frame is ";
        append_group(f, fix.frame_datum);
        f << ", which cannot hold its target ";
        append_segment(f, target);
        f << ": that segment is a member of ";
        append_group(f, target_group);
        end_finding();
    }
    if ((checked_type & 0xFE) == 0x8A && (fix.target_method & 4) == 0) {
        const std::uint64_t length = segment_length(target);
        const std::uint32_t displacement = fix.displacement;
        if (length != unknown_length && displacement > length) {
            line_buffer& f = begin_finding();
            f << "The start address, offset ";
            append_offset(f, displacement);
            f << " of ";
            append_segment(f, target);
            f << ", lies past the segment's end (length ";
            append_offset(f, length);
            f << ")";
            end_finding();
        }
    }
}

}  // namespace modpeek
