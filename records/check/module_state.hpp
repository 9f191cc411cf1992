// State of --check shared by the finding writer and the rule helpers: what
// the current module has defined so far, and the findings of the current
// record, not yet written.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "input/name_set.hpp"
#include "output/line_buffer.hpp"
#include "records/defs/tables.hpp"

namespace modpeek {

// What the current module (from its THEADR or LHEADR on) has defined and
// met. Reset by each module's header; written and read by the rule helpers.
struct check_module_state {
    bool open = false;           // a THEADR or LHEADR began it
    bool ended = false;          // its MODEND has come
    bool told_after_end = false; // a record after the MODEND was reported
    // Past the MODEND and its one finding, until the next THEADR or LHEADR:
    // the bytes there are no module (often padding to a block size), and
    // their "records" are not checked.
    bool outside = false;
    std::uint16_t types = 0;      // TYPDEF records of the module
    bool data_seen = false;       // a LEDATA, LIDATA or COMDAT came
    bool data_open = false;       // this record follows a data record (through FIXUPPs)
    std::uint32_t data_size = 0;  // bytes of that data record's data
    bool told_no_data = false;    // this FIXUPP's want of a data record was reported
    // Thread methods defined so far (-1: not defined): frame threads F0 to
    // F7, target threads by the two low bits of their method.
    std::array<int, 4> frame_threads{-1, -1, -1, -1};
    std::array<int, 4> target_threads{-1, -1, -1, -1};
    // Names of the publics and of the local publics defined so far.
    name_set publics;
    name_set local_publics;
};
inline check_module_state module_check;

// The type byte and name of the record being handled; set by
// check_record_start.
inline std::uint8_t checked_type = 0;
inline std::string_view checked_name;

// By segment index - 1, for the segments of the current module: the length
// that its SEGDEF gives (with the B bit: 64K, or 4G in SEGD32) and the group
// index that took it as a member (0: none). Written by SEGDEF and GRPDEF.
inline std::array<std::uint64_t, table_capacity> segment_lengths{};
// The length of a segment whose SEGDEF the listing's fields did not fill:
// its length field may have been read from the wrong place, so no data or
// public is held to it.
inline constexpr std::uint64_t unknown_length = ~std::uint64_t{0};
inline std::array<std::uint16_t, table_capacity> segment_groups{};

// Appends a text to a finding's sentence.
inline line_buffer& operator<<(line_buffer& line, std::string_view s) {
    line.append(s);
    return line;
}

// Starts a finding: appends the bell and "*** " to the pending findings and
// returns them for the sentence; end_finding closes the sentence with a full
// stop and the line, and counts it.
line_buffer& begin_finding();
void end_finding();

// The module's own count of the definitions in `table`.
std::uint16_t module_count(const definition_table& table);

// True when `index` names an entry of `table` that the module has defined.
bool in_module(const definition_table& table, std::uint16_t index);

}  // namespace modpeek
