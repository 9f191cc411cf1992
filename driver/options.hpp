// Option flags of the command line, the banner and the help text.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "output/writer.hpp"

namespace modpeek {

// One flag per letter a to z, set by the command line ("/x" sets x) and never
// cleared during a run. Every letter but d also sets w and the writer's quiet
// mode.
inline std::array<bool, 26> option_flags{};

inline bool option(char letter) { return option_flags[static_cast<unsigned>(letter - 'a')]; }

// The letters that the command line accepts after a "/".
inline constexpr std::string_view accepted_options = "dfgnpswxz";

// Sets the flag of an accepted letter, and quiet mode with every letter but d.
inline void set_option_flag(char letter) {
    option_flags[static_cast<unsigned>(letter - 'a')] = true;
    if (letter != 'd') {
        option_flags['w' - 'a'] = true;
        quiet_mode = true;
    }
}

// --keep-going: records that are not consumed exactly, and full definition
// tables, no longer end the run.
inline bool keep_going = false;

// Writes the two banner lines, forced, unless they were written already.
void show_banner();

// Writes the help text of the command line (not forced).
void show_help_text();

// The three parts of the help text, and the banner's first line.
std::span<const std::string_view> help_texts();
std::string_view banner_first_line();

// Clears every option flag and --keep-going.
void reset_options();

}  // namespace modpeek
