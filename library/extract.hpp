// --extract: a library's modules written out as object files of their own,
// each byte for byte from its THEADR or LHEADR to the checksum byte of its
// MODEND or MODE32, into the current folder or the folder of --output. The
// modules are chosen as --member chooses them; nothing is listed, and each
// file written, and each trouble, is named on standard error in the form
// "modpeek: FILE: what".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace modpeek {

// --extract NAME, given once or more: the names whose modules are written.
// The name "*" stands for every module. Set by the command line, read by
// extract_modules.
inline bool extract_given = false;
inline std::vector<std::string> extract_names;

// --output DIR: the folder the files are written into (empty: the current
// folder). --force: a file that exists is overwritten. Set by the command
// line.
inline std::string extract_folder;
inline bool extract_force = false;

// Exit status of a --extract run that did not write every module it chose:
// a file existed (without --force), two modules took one file name, a
// module had no MODEND, or the folder or a file could not be written.
inline constexpr int status_not_written = 5;

// Exit status of a --extract run whose library could not be read, or whose
// mapped library another process cut short during the run (the read error).
inline constexpr int status_read_error = 255;
// Its message then ("modpeek: LIBRARY: " before it).
inline constexpr std::string_view read_error_text =
    "unable to read: the file was cut short during the run; no module more is written";

// The file name a module's file gets, without its folder: the module's name
// without drive, folders and extension (as base_name_of cuts it), with every
// byte that is a control byte, is above 7E or is "/", "\\" or ":" made "_",
// with its leading dots dropped (so that it is never "." or "..", nor a
// hidden file), cut to fit a file name of 255 bytes, then ".obj". An empty
// result is "moduleN", N its number in the library (from 1).
std::string module_file_name(std::string_view module_name, unsigned number);

// Writes the modules of the library in `file_image` (its first byte is F0)
// that the names choose. `library_name` is the name the messages give the
// library. When a name finds no module, says so for each such name and
// writes nothing (status 4, as --member). A mapped library found cut short
// (before the first module is written, or in the bytes of one written) ends
// the run with the read error: no module more is written. Returns the exit
// status: 0, 4, status_not_written or status_read_error.
int extract_modules(std::string_view library_name);

// Sets the --extract options to their start state.
void reset_extract();

}  // namespace modpeek
