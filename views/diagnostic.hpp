// A diagnostic of the views: trouble met while a file was read, as a value
// (for a view that writes it in its own form) and as the line that the views
// write on standard error, in the manner of the binutils tools:
//
//   modpeek: FILE: offset 03D8: LINNUM: the fields did not fill the body
//   modpeek: FILE: module 3: offset 0400: FIXUPP: illegal frame method
//
// The module's number is given for a library, and for an object file of
// more than one module.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "input/cursor.hpp"

namespace modpeek {

// How bad the trouble is. A warning: the file was read on past it (a length
// word or checksum that is wrong, a record whose fields did not fill its
// body, a table past 1024 entries, something odd in a library's structure).
// An error: the file, or the rest of one of its modules, could not be read.
enum class diagnostic_severity : std::uint8_t { warning, error };

struct diagnostic {
    diagnostic_severity severity = diagnostic_severity::warning;
    std::string_view message;  // a lower-case sentence, no full stop
    std::string_view file;     // the path as given on the command line
    std::uint32_t module = 0;  // the module's number in the file from 1; 0: none (the file as a whole)
    bool has_offset = false;   // the trouble lies at a record, or a place, of the file
    image_pos offset = 0;      // the record's type byte, or that place
    std::string_view record;   // the record's name as the listing writes it; empty when none
    bool library = false;      // the file is a library
    bool several_modules = false;  // a library, or an object file of several modules: the line gives the module
    // The default listing stops here (a record whose fields did not fill its
    // body, a table past 1024 entries): the views read on as under
    // --keep-going.
    bool past_listing_stop = false;
};

// The exit statuses of a run of the views: each file earns one, and the run
// ends with the worst (the highest).
inline constexpr int view_status_clean = 0;     // every file read without trouble
inline constexpr int view_status_warning = 1;   // a warning (the file was read on past it)
inline constexpr int view_status_kept_going = 3;  // read past what the listing stops at, as under --keep-going
inline constexpr int view_status_error = 255;   // a file, or a module of one, could not be read

// The status that a diagnostic earns its file.
int status_of(const diagnostic& d);

// The line of standard error for a diagnostic, newline included.
std::string diagnostic_line(const diagnostic& d);

// A listing's fatal message ("*** Illegal frame method.\n", "Fatal error:
// exceeded maximum extdef count\n") in the views' form: without bells,
// stars, "Fatal error:", the full stop and the newline, starting in lower
// case ("illegal frame method").
std::string view_message_of(std::string_view fatal);

}  // namespace modpeek
