// The outcome of a run: the file name it lists, the exit status it has earned
// and what it has already written that is written at most once.
#pragma once

#include <string>

namespace modpeek {

// The file name as completed and opened (or as handed to run_listing): shown in
// the error messages and in the reports of option f.
inline std::string completed_name;

// Exit status of a normal end: 0, or 1 once a group-frame warning was given.
// Set by the fix-up frame code, read by the entry of the run.
inline int exit_status = 0;

// Exit status of a --keep-going run that met records not consumed exactly or
// tables past 1024 entries.
inline constexpr int status_kept_going = 3;

// Set by the walker once a --keep-going run has passed over a record not
// consumed exactly, and by the tables once one has stored a definition beyond
// its 1024 entries; read by the entry of the run.
inline bool kept_going_past_record = false;

// Set by show_banner once the banner has been written; it is shown at most once.
inline bool banner_shown = false;

// The exit status of a run that reached the end of its listing.
inline int final_status() { return kept_going_past_record ? status_kept_going : exit_status; }

// Sets the outcome to that of a run that has not started.
inline void reset_outcome() {
    completed_name.clear();
    exit_status = 0;
    kept_going_past_record = false;
    banner_shown = false;
}

}  // namespace modpeek
