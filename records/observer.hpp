// The record observer: what the handlers tell a consumer above records/ about
// the facts they read, so that no handler needs to know who listens. A
// consumer registers itself for as long as it wants to hear (the library
// listing, while it walks one module, gathers the module's publics); the
// handlers just notify, and nothing happens while no observer is registered.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "input/cursor.hpp"

namespace modpeek {

// The kinds of public a module's records give.
enum class public_kind : std::uint8_t {
    entered,   // PUBDEF, PUBD32, ALIAS, import definition: must be in a library's dictionary
    comdat,    // a COMDAT's public name: may be in the dictionary
    communal,  // a COMDEF's communal: may be in the dictionary (several librarians enter none)
};

struct fixup_subrecord;
struct fix_data_value;
struct iterated_data;
struct segment_value;
struct definition_table;
struct public_record;
struct external_record;
struct header_value;
struct names_record;
struct library_names_record;
struct comdat_header;
struct line_number_record;
struct backpatch_record;
struct alias_record;
struct typdef_record;
struct comment_record;
struct overlay_record;
struct end_record;
struct symbols_record;
struct block_record;
struct grpdef_record;
enum class zero_index : std::uint8_t;

// A record as the walker meets it, before its handler reads the body: its
// type byte, its name as the listing writes it ("LEDATA", "PUBD32"), the
// offset of its type byte, its length word as the file gives it, and whether
// that word fits the file and the record's bytes add up to 0 (or its
// checksum byte is 0, which says "not computed").
struct record_start {
    std::uint8_t type = 0;
    std::string_view name;
    image_pos offset = 0;
    std::uint32_t length = 0;
    bool length_ok = true;
    bool checksum_ok = true;
};

// A data record's header as read and the bytes after it: LEDATA's and
// LIDATA's segment index and offset, COMDAT's offset (segment 0), and the
// body's bytes after the header as a span of the input: LEDATA's and an
// enumerated COMDAT's data, the bytes that iterated data's blocks are read
// from.
struct data_record {
    std::uint16_t segment = 0;
    std::uint32_t offset = 0;
    // The count of the body's bytes after the header, as the listing gives
    // it: once a header field ran past the body it wraps, and says nothing.
    std::uint32_t size = 0;
    bool header_ran_past = false;  // a header field ran past the body: the record gives no data
    image_pos at = 0;              // the file offset of the bytes after the header
    std::span<const std::uint8_t> bytes;  // those bytes, inside the body and the file (none when it ran past)
};

// MODEND's physical start address: a frame number and an offset.
struct physical_start {
    std::uint16_t frame = 0;
    std::uint16_t offset = 0;
};

// A module of a file that the views walk one module at a time: its number
// in the file from 1, and the offset of its first record.
struct module_place {
    std::uint32_t number = 0;
    image_pos offset = 0;
};

// A consumer of the facts that the handlers read. Every event has an empty
// default: a consumer overrides what it needs.
class record_observer {
public:
    // A public name that the module defines, where it stands: the counted
    // name at the cursor, cut at the end of its record's body, or one from a
    // definition table (the COMDAT's LNAMES name).
    virtual void on_public(name_ref name, public_kind kind);
    // An index read from a record's field, of an entry of `table`; `zero`
    // says whether the field may be 0.
    virtual void on_index(const definition_table& table, std::uint16_t index, zero_index zero);
    // SEGDEF: the segment just stored. GRPDEF: a component descriptor byte,
    // and each segment-index member of the group just stored.
    virtual void on_segment(const segment_value& segment);
    virtual void on_group_component(std::uint8_t descriptor);
    virtual void on_group_member(std::uint16_t segment);
    // GRPDEF as a value, after the events of its name and components
    // (records/defs/tables.hpp).
    virtual void on_grpdef_record(const grpdef_record& record);
    // PUBDEF and LPUBDEF (and their 32-bit forms): one public, by its counted
    // name, its offset and the record's base segment index.
    virtual void on_public_definition(name_ref name, std::uint32_t offset, std::uint16_t segment);
    // The whole record as a value, after the events of its fields: PUBDEF,
    // PUBD32, LPUBDEF and LPUBD32 (records/publics/public_record.hpp);
    // EXTDEF, LEXTDEF, CEXTDEF, COMDEF and LCOMDEF
    // (records/defs/externals.hpp).
    virtual void on_public_record(const public_record& record);
    virtual void on_external_record(const external_record& record);
    // THEADR and LHEADR: the name of the module, or of a source file within
    // one; LNAMES and LLNAMES: the names the record defines
    // (records/defs/names.hpp).
    virtual void on_module_header(const header_value& header);
    virtual void on_names_record(const names_record& record);
    // LIBNAM: the names of a library's modules (records/defs/names.hpp).
    virtual void on_library_names(const library_names_record& record);
    // OVLDEF and ENDREC as values, after the events of OVLDEF's indexes
    // (records/debug/overlay_records.hpp).
    virtual void on_overlay_record(const overlay_record& record);
    virtual void on_end_record(const end_record& record);
    // LOCSYM and DEBSYM, BLKDEF: the record as a value, after the events of
    // its indexes (records/debug/block_records.hpp).
    virtual void on_symbols_record(const symbols_record& record);
    virtual void on_block_record(const block_record& record);
    // COMENT: the comment as a value, after the public of an import
    // definition (records/comments/comment_record.hpp).
    virtual void on_comment_record(const comment_record& record);
    // TYPDEF: the type as a value, after the events of its type-index leaves
    // (records/defs/typdef_record.hpp).
    virtual void on_typdef_record(const typdef_record& record);
    // ALIAS: its pairs as a value, after the publics of its alias names
    // (records/debug/alias_record.hpp).
    virtual void on_alias_record(const alias_record& record);
    // LINNUM, LINSYM and LINSY32: the head and the entries as a value, after
    // the events of the head's indexes (records/debug/line_numbers.hpp).
    virtual void on_line_numbers(const line_number_record& record);
    // BAKPAT, NBKPAT and NBKPA32: the place, the location type and the pairs
    // as a value, after the event of the place's index
    // (records/data/backpatch.hpp).
    virtual void on_backpatch_record(const backpatch_record& record);
    // LEDATA: its header and data bytes. LIDATA: its header and its blocks.
    // COMDAT: its flags and symbol, then its data (the header's offset) and,
    // for an iterated COMDAT, the blocks read from it (else nullptr).
    virtual void on_enumerated_data(const data_record& data);
    virtual void on_iterated_data(const data_record& record, const iterated_data& data);
    virtual void on_comdat(std::uint8_t flags, std::uint16_t public_name);
    // COMDAT and COMDA32: the header fields as a value, after the events of
    // its fields, before on_comdat_data (records/data/comdat_record.hpp).
    virtual void on_comdat_header(const comdat_header& header);
    virtual void on_comdat_data(const data_record& data, const iterated_data* blocks);
    // FIXUPP: a thread or a fix-up subrecord. MODEND: its module type byte,
    // then a logical or physical start address when the type says one
    // follows.
    virtual void on_thread(const fixup_subrecord& thread);
    virtual void on_fixup(const fixup_subrecord& fixup);
    virtual void on_module_end(std::uint8_t type);
    virtual void on_start_address(const fix_data_value& fix);
    virtual void on_physical_start(const physical_start& start);
    // --check: a finding about the current record (or the module, at the
    // file's end), an error or a note, as the sentence of its line without
    // its stars and full stop; heard when the findings are written.
    virtual void on_check_finding(bool note, std::string_view sentence);
    // Every record, before its handler's events (record_start above), while
    // record_starts_wanted is set (by the view runner).
    virtual void on_record_start(const record_start& record);
    // Trouble with the current record that the listing shows as a warning
    // and reads past: its length word, its checksum (these two while
    // record_starts_wanted is set), fields that did not fill its body, a
    // definition table past 1024 entries. `message` is a lower-case sentence
    // without a full stop ("the checksum is not 0").
    virtual void on_record_warning(std::string_view message);
    // The views' walk of one module: before its first record and after its
    // last (also after a fatal error ended it). The listing sends neither.
    virtual void on_module_begin(const module_place& module);
    virtual void on_module_finish(const module_place& module);

protected:
    record_observer() = default;
    record_observer(const record_observer&) = default;
    record_observer& operator=(const record_observer&) = default;
    ~record_observer() = default;
};

// The observers registered, in the order they were. Set by the consumers
// through add_observer and remove_observer, read by notify.
inline constexpr std::size_t most_observers = 8;
inline std::array<record_observer*, most_observers> observers{};
inline std::size_t observer_count = 0;

// Registers `o`, once however often it is given (a registry that is full
// takes no more: there are fewer consumers than room); remove_observer takes
// it out again.
void add_observer(record_observer& o);
void remove_observer(record_observer& o);

// Tells every registered observer: notify([&](record_observer& o) { ... }).
// With no observer it costs one test.
template <class Event>
inline void notify(Event&& event) {
    // The first observer apart: a walk has one observer as a rule (--check,
    // option z, the library's publics), which then costs no loop.
    const std::size_t count = observer_count;
    if (count == 0) return;
    event(*observers[0]);
    for (std::size_t k = 1; k < count; ++k) event(*observers[k]);
}

// The warning of a record whose fields did not fill its body; with the
// warnings of a table past 1024 entries ("more than 1024 externals"), the
// warnings at which the listing stops unless --keep-going reads on.
inline constexpr std::string_view unfilled_body_warning = "the fields did not fill the body";
inline bool listing_stops_at(std::string_view warning) {
    return warning == unfilled_body_warning || warning.starts_with("more than 1024 ");
}

// Whether an observer listens to on_record_start, to the warnings of the
// records' headers (their length word and checksum) and to --check's
// findings (on_check_finding): set by the view runner while it walks, read
// by the walker, which tests it once per record, and by --check, which
// otherwise hands its findings to no observer. The other observers
// (--check itself, option z, the library's publics) do without, so that
// their walks cost what they did.
inline bool record_starts_wanted = false;

// Tells the observers of a warning about the current record (a message as
// on_record_warning takes it). With no observer it costs one test.
inline void notify_record_warning(std::string_view message) {
    notify([&](record_observer& o) { o.on_record_warning(message); });
}

// A consumer that writes the lines of what it just heard as a whole value
// (on_public_record, on_fixup, on_start_address) itself, in place of the
// listing's, calls take_lines(); the handler then writes none of them. The
// cross-reference lines of option z (records/xref/) take them.
inline bool lines_taken = false;
inline void take_lines() { lines_taken = true; }

// Read by the handler after it notified the value: true when a consumer took
// its lines; clears the claim for the next value.
inline bool lines_taken_by_observer() {
    if (!lines_taken) return false;
    lines_taken = false;
    return true;
}

// Called by the handlers of PUBDEF and PUBD32, COMDEF, COMDAT, ALIAS and the
// import definitions of COMENT for each public name they read: the name in
// hand, or the counted name at the cursor (measured only when an observer
// listens).
inline void notify_public(name_ref name, public_kind kind) {
    notify([&](record_observer& o) { o.on_public(name, kind); });
}
inline void notify_public_at_cursor(public_kind kind) {
    if (observer_count == 0) return;
    const name_ref name = name_at_cursor(name_bound::body);
    notify([&](record_observer& o) { o.on_public(name, kind); });
}

}  // namespace modpeek
