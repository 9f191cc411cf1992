// What the handlers write besides their own lines: the current record's
// header line, which the walker builds and holds back in quiet mode. The
// three header-line services are declared here and implemented by the walker
// (driver/walker.cpp), so that records/ calls them without depending on the
// walker.
#pragma once

namespace modpeek {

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
