// The listing of an OMF library (--library): the header, each module listed
// as the program lists an object file, the end record, the dictionary by
// entry with the module each names, the extended dictionary, and the
// librarian's own bytes after them; each fault of the structure is a forced
// warning.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "output/line_buffer.hpp"

namespace modpeek {

// --library: a file whose first byte is F0 is listed as a library. Set by the
// command line, read by the loader and the listing's entry.
inline bool list_libraries = false;

// --member NAME, given once or more: only the modules so named, or that the
// dictionary says define a NAME, are listed. Set by the command line, read by
// list_library.
inline bool member_given = false;
inline std::vector<std::string> member_names;

// Exit status of a --member run that found no module for one of its names,
// or whose file is not a library.
inline constexpr int status_no_member = 4;

// Lists the library in the file image (its first byte is F0). The listing
// title (or the cross-reference column's setting) has been written.
void list_library();

// Where the library's warnings go. The listing writes each as a forced line
// ("\a*** ...", a full stop and its newline after it) and the run earns
// status 1. The views set a sink, which takes each warning's text (without
// its newline) instead; the structure's lines and notes are then not written.
using library_warning_sink = void (*)(std::string_view warning);
inline library_warning_sink library_warnings_to = nullptr;

// One warning of the library's structure ("\a*** The dictionary ...."), to
// the listing or to the sink.
void library_warning(line_buffer& line);

// The listing's checks of the library's structure, for the views (a sink
// set), in the listing's order: the header's, after read_library_layout and
// index_dictionary; each module's place, before its walk (whose publics
// check_module_publics checks after it); and once every module has been
// walked and resolve_entry_modules has run, the end record's, the
// dictionary's and the extended dictionary's.
void check_library_header();
void check_module_place(int m);
void check_library_rest();

// Under --member, for a file that is not a library (its first byte is not
// F0): says so on standard error and ends the run with status_no_member.
[[noreturn]] void refuse_members_of_object_file();

// Sets the library options and tables to their start state.
void reset_library();

}  // namespace modpeek
