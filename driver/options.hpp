// Option flags of the command line and the other state of a run that the
// entry owns: the completed file name, the exit status and the banner flag.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace modpeek {

// One flag per letter a to z, set by the command line ("/x" sets x) and never
// cleared during a run. Every letter but d also sets w, quiet mode.
inline std::array<bool, 26> option_flags{};

inline bool option(char letter) { return option_flags[static_cast<unsigned>(letter - 'a')]; }

// Quiet (selective) mode: only forced lines reach standard output.
inline bool quiet_mode() { return option('w'); }

// The letters that the command line accepts after a "/".
inline constexpr std::string_view accepted_options = "dfgnpswxz";

// Sets the flag of an accepted letter, and quiet mode with every letter but d.
inline void set_option_flag(char letter) {
    option_flags[static_cast<unsigned>(letter - 'a')] = true;
    if (letter != 'd') option_flags['w' - 'a'] = true;
}

// --keep-going: records that are not consumed exactly, and full definition
// tables, no longer end the run.
inline bool keep_going = false;

// The file name as completed and opened: shown in the listing title, in the
// error messages and in the reports of option f.
inline std::string completed_name;

// Exit status of a normal end: 0, or 1 once a group-frame warning was given.
inline int exit_status = 0;

// Exit status of a --keep-going run that met records not consumed exactly or
// tables past 1024 entries.
inline constexpr int status_kept_going = 3;

// Set once a --keep-going run has passed over a record not consumed exactly,
// or has stored a definition beyond a table's 1024 entries.
inline bool kept_going_past_record = false;

// Set once the banner has been written; the banner is shown at most once.
inline bool banner_shown = false;

// Writes the two banner lines, forced, unless they were written already.
void show_banner();

// Writes the help text of the command line (not forced).
void show_help_text();

// The three parts of the help text, and the banner's first line.
std::span<const std::string_view> help_texts();
std::string_view banner_first_line();

// Sets every option flag and the run state of the entry to its start state.
void reset_options();

}  // namespace modpeek
