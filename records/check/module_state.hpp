// State of --check shared by the finding writer and the rule helpers: what
// the current module has defined so far, and the findings of the current
// record, not yet written.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "input/cursor.hpp"
#include "input/name_set.hpp"
#include "output/line_buffer.hpp"
#include "records/defs/tables.hpp"

namespace modpeek {

// How much a finding weighs: an error breaks a rule that linkers rely on, a
// note departs from the format's letter as real translators do.
enum class severity : std::uint8_t { error, note };

// What the current module (from its THEADR or LHEADR on) has defined and
// met. Reset by each module's header; written and read by the rule helpers.
struct check_module_state {
    bool open = false;           // a THEADR or LHEADR began it
    bool ended = false;          // its MODEND has come
    bool told_padding = false;   // padding after the MODEND was noted
    bool told_after_end = false; // a record after the MODEND that is not padding was reported
    // Past the MODEND, until the next THEADR or LHEADR: the bytes there are
    // no module (often padding to a block size), and their "records" are not
    // checked but for the error of the first that is not padding and the
    // length and checksum warnings of those that are not.
    bool outside = false;
    std::uint16_t types = 0;      // TYPDEF records of the module
    bool data_seen = false;       // a LEDATA, LIDATA or COMDAT came
    bool data_open = false;       // this record follows a data record (through FIXUPPs and COMENTs)
    std::uint32_t data_size = 0;  // bytes of that data record's data
    bool told_no_data = false;    // this FIXUPP's want of a data record was reported
    // The data record is iterated: its fix-ups must land in content bytes,
    // which lie at these offsets of its data ([first, end), in order).
    bool data_iterated = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> content_runs;
    // A COMENT stands between the data record and the FIXUPP being read, and
    // the note that says so is still to be given for this FIXUPP.
    bool coment_after_data = false;
    bool data_note_due = false;
    // This record follows a LINNUM (through FIXUPPs) whose line-number table,
    // after its base indexes, holds `line_table_size` bytes.
    bool line_table_open = false;
    std::uint32_t line_table_size = 0;
    // COMDAT symbols (their LNAMES indexes) begun so far, and the symbol of
    // the last COMDAT record (0: none yet).
    std::unordered_set<std::uint16_t> comdat_symbols;
    std::uint16_t last_comdat_symbol = 0;
    // Names of the publics and of the local publics defined so far; their
    // room was made for the module's publics still to come (once it had
    // many).
    name_set publics;
    name_set local_publics;
    bool publics_counted = false;
};
inline check_module_state module_check;

// The type byte and name of the record being handled; set by
// check_record_start.
inline std::uint8_t checked_type = 0;
inline std::string_view checked_name;
inline image_pos checked_start = 0;  // the offset of its type byte

// The length of a segment whose SEGDEF the listing's fields did not fill:
// its length field may have been read from the wrong place, so no data or
// public is held to it.
inline constexpr std::uint64_t unknown_length = ~std::uint64_t{0};

// Appends a text to a finding's sentence.
inline line_buffer& operator<<(line_buffer& line, std::string_view s) {
    line.append(s);
    return line;
}

// Starts a finding: appends the bell and "*** " (an error) or "*** Note: " to
// the pending findings and returns them for the sentence; end_finding closes
// the sentence with a full stop and the line, and counts it.
line_buffer& begin_finding(severity weight = severity::error);
void end_finding();

// Findings of the current record, not yet written; written by
// check_record_end and check_end_of_file.
extern line_buffer pending_findings;

// The size of the pending findings' text, and the move of its part from
// `from` to the end back to `to` (at most `from`), ahead of the text that
// stood there: for findings written after others that came later.
inline std::size_t pending_findings_size() { return pending_findings.size(); }
void move_pending_findings(std::size_t to, std::size_t from);

// The module's own count of the definitions in `table`.
std::uint16_t module_count(const definition_table& table);

// True when `index` names an entry of `table` that the module has defined.
bool in_module(const definition_table& table, std::uint16_t index);

}  // namespace modpeek
