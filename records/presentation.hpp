// What the handlers write besides their own lines: the current record's
// header line, which the walker builds and holds back in quiet mode. The
// line and the three header-line services belong here, below the walker
// (driver/walker.cpp), which sets what the line shows for each record: so
// records/ calls them without depending on the walker.
#pragma once

#include <cstdint>
#include <string_view>

#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/line_buffer.hpp"

namespace modpeek {

// The current record's header line ("LNAMES:  Type 96, Offset 000E\n"),
// newline included, kept from the moment it is built until the next record,
// and whether it has reached standard output: quiet mode holds back the
// walker's own write of it. Quiet mode builds it only when it is brought out:
// `name`, `type` and `start` hold what it shows, and `built` tells whether
// `line` holds it yet. The walker sets them as it reads each record's header.
namespace record_header {
extern line_buffer line;
extern bool shown;
extern bool built;
extern std::string_view name;
extern std::uint8_t type;
extern image_pos start;

// Builds `line` from `name`, `type` and `start`.
inline void build() {
    line.assign(name);
    line.append(":  Type ");
    append_hex2(line, type);
    line.append(", Offset ");
    append_hex(line, start, 4);
    line.push_back('\n');
    built = true;
}
}  // namespace record_header

// Writes the current record's header line, forced: quiet mode, which held back
// the walker's own write of it, shows it; where it was shown already, it goes
// out once more.
void force_record_header();

// Writes the current record's header line, forced, unless it has reached
// standard output already: what a warning after the record's lines needs.
void show_record_header_once();

// In quiet mode, brings the current record out: writes its header line forced
// and forces the next line written. Nothing changes outside quiet mode.
void show_record_in_quiet_mode();

}  // namespace modpeek
