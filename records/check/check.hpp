// --check: the format's rules checked record by record as the listing goes.
// Each rule broken is a finding, right after the lines of the record that
// breaks it (its header line is brought out first when quiet mode hid it), of
// one of two severities:
// - an error, "\a*** <sentence>\n": the module breaks a rule that a linker
//   relies on; errors make the run end with status 2;
// - a note, "*** Note: <sentence>\n": the module departs from the letter of
//   the format in a way that real translators write and linkers accept.
// The walker's length and checksum warnings count as errors. A forced line
// with the numbers of errors and notes ends the run.
//
// Definitions are counted per module, from each THEADR or LHEADR on, as the
// format numbers them; the listing's definition tables number them across the
// whole file, so a module's own entries are those above the table counts that
// stood when the module began.
//
// The rules hear of the records' facts as a record observer
// (check_observer), which the run registers under --check: a run without it
// does no work here. The walker calls the hooks of the records' places in the
// module itself.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "input/cursor.hpp"
#include "records/check/module_state.hpp"
#include "records/data/fixup.hpp"
#include "records/data/iterated.hpp"
#include "records/defs/tables.hpp"

namespace modpeek {

// --check was given. Set by the command line, read by every hook.
inline bool check_mode = false;

// Errors and notes of the run so far. Written by the finding writer; read for
// the closing line and the exit status.
inline std::uint32_t error_count = 0;
inline std::uint32_t note_count = 0;

// The consumer that hands the records' facts to the rules.
class record_observer;
record_observer& check_observer();

// Exit status of a run that had errors and no fatal error (ranks above the
// group-frame status 1 and below the --keep-going status 3).
inline constexpr int status_findings = 2;

// An error that already has its own forced warning line (the walker's length
// and checksum warnings, written before the record's place in the module is
// known): counted with the record's findings, nothing more written. After a
// MODEND it counts too, but for padding there (bytes of 00, or a 1A mark).
inline std::uint32_t walker_errors = 0;
inline void count_finding() { ++walker_errors; }

// The listing's fields did not fill the current record's body (--keep-going
// went on past it): the values its fields gave were read from the wrong
// places, so the findings about them are dropped, uncounted. The findings
// of the record's place in the module stay. The not-filled warning itself
// is no finding: it shows where the record and the listing's layout of it
// part ways, not a rule of the format that the record breaks.
void drop_field_findings();

// Walker hooks: before a record's handler (the record's place in the
// module's structure; `name` is its name in the listing), and after all of
// its lines (its findings are written).
// `start` is the offset of its type byte.
void check_record_start(std::uint8_t type, std::string_view name, image_pos start);
void check_record_end();

// After the last record of a module's stretch: the finding of a module that
// no MODEND ended, and the findings not yet written.
void check_module_end();

// After the last record of the run: check_module_end, then the line with the
// number of findings.
void check_end_of_file();

// The exit status of a run that ended normally with `status` (0 or 1).
int checked_status(int status);

// Start state for a new run (--check off, no findings), and for a new
// module's stretch of the image (nothing defined, no record met yet: the next
// record is the module's first).
void reset_check_state();
void reset_check_module();

// An index read through append_index_ref or read_index: it must name an entry
// that the module has defined so far in `table`, or be 0 where allowed.
// Type indexes (the typdef table) may always be 0, and are any number in a
// module without TYPDEF records. The common cases, an index of an entry that
// the module has defined and a type index that needs no TYPDEF, are decided
// inline; the rest goes to check_index_rule.
void check_index_rule(const definition_table& table, std::uint16_t index, zero_index zero);
inline void check_index(const definition_table& table, std::uint16_t index,
                        zero_index zero = zero_index::refused) {
    if (&table == &typdef_table) {
        if (module_check.types == 0 || index <= module_check.types) return;
    } else if (index != 0 && index <= table.count - table.module_start) {
        return;
    }
    check_index_rule(table, index, zero);
}

// SEGDEF: the segment just stored, as a value.
void check_segdef(const segment_value& seg);

// GRPDEF: each component descriptor byte, and each segment-index member of
// the group just stored.
void check_group_component(std::uint8_t descriptor);
void check_group_member(std::uint16_t segment);

// PUBDEF and LPUBDEF: one public, by its counted name, its offset and the
// record's base segment index. Publics are checked a few at a time:
// check_held_publics checks those held back so far, with their findings in
// the record's order; it is called when the record's last public has been
// heard.
void check_public(name_ref name, std::uint32_t offset, std::uint16_t segment);
void check_held_publics();

// LEDATA: `size` data bytes at `offset` of the segment. LIDATA: the iterated
// data at the cursor, expanded. COMDAT: `size` bytes of data, which fix-ups
// may follow.
void check_enumerated_data(std::uint16_t segment, std::uint32_t offset, std::uint32_t size);
void check_iterated_data(std::uint16_t segment, std::uint32_t offset, const iterated_data& data);
void check_comdat_data(std::uint32_t size);

// COMDAT: its flags byte and the LNAMES index of its symbol.
void check_comdat_symbol(std::uint8_t flags, std::uint16_t public_name);

// FIXUPP: a thread subrecord, and a fix-up subrecord; MODEND: the fix data
// of a logical start address. The common cases (indexes of entries that the
// module has defined, a location of a defined type inside the data record's
// data, a frame and a target given by methods the format defines) are decided
// inline; the rest goes to the _rule functions.
void check_thread(const fixup_subrecord& thread);
void check_fixup_location_rule(std::uint8_t first, std::uint8_t second);
void check_fix_data_rule(std::uint8_t fix_data);

inline void check_fixup_location(std::uint8_t first, std::uint8_t second) {
    const unsigned size = location_sizes[(first >> 2) & 0xFu];
    const unsigned offset = ((first & 3u) << 8) | second;
    if (module_check.data_open && !module_check.data_iterated && !module_check.data_note_due && size != 0 &&
        offset + size <= module_check.data_size)
        return;
    check_fixup_location_rule(first, second);
}

inline void check_fix_data(std::uint8_t fix_data) {
    // No thread (F and T bits clear), frame method F0 to F5 (F4 after a data
    // record), and not target method T7 (P bit and both Targt bits set).
    const unsigned frame = (fix_data >> 4) & 7u;
    if ((fix_data & 0x88) == 0 && frame < 6 && (frame != 4 || module_check.data_seen) && (fix_data & 7u) != 7)
        return;
    check_fix_data_rule(fix_data);
}

// The tables that frame methods F0 to F2 and target methods T0 to T2 (and the
// invalid T4 to T6) index.
const definition_table& fix_datum_table(unsigned method);

// A frame given as a segment or a group must be able to reach a target
// segment; a start address must lie within its segment.
void check_frame_target(const fixup_subrecord& fixup);

// The fix data of a fix-up or a start address: the byte, then the datums'
// indexes, then whether the frame reaches the target.
inline void check_fix_datums(const fixup_subrecord& fixup) {
    const fix_data_value& f = fixup.fix;
    check_fix_data(f.byte);
    if (!f.frame_by_thread() && f.frame() < 3) check_index(fix_datum_table(f.frame()), f.frame_datum);
    if (f.has_target && !f.target_by_thread() && (f.target_method() & 3u) != 3)
        check_index(fix_datum_table(f.target_method() & 3u), static_cast<std::uint16_t>(f.target_datum));
    // Only a frame given as a segment or a group (or by a thread) can fail
    // to reach a target given as a segment (or by a thread); a start address
    // is held to its segment whatever its frame.
    const bool frame_judged = f.frame_by_thread() || f.frame() <= 1 || (checked_type & 0xFE) == 0x8A;
    const bool target_judged = f.target_by_thread() || (f.target_method() & 3u) == 0;
    if (frame_judged && target_judged) check_frame_target(fixup);
}

inline void check_fixup(const fixup_subrecord& fixup) {
    check_fixup_location(fixup.locat_high, fixup.locat_low);
    check_fix_datums(fixup);
}

inline void check_start_address(const fix_data_value& fix) {
    fixup_subrecord start;
    start.fix = fix;
    check_fix_datums(start);
}

}  // namespace modpeek
