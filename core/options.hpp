// The run's settings: the option flags of the command line and --keep-going.
// Set by the command line before the listing starts and read at every layer
// above this one.
#pragma once

#include <array>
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

// Clears every option flag and --keep-going.
inline void reset_options() {
    option_flags.fill(false);
    keep_going = false;
}

}  // namespace modpeek
