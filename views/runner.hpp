// The view runner: many files in one run for the views. Each file given is
// read in turn, an object file module by module and a library (its first
// byte is F0) by the modules of its layout, with the listing's output thrown
// away and its messages held back, as under --keep-going; each chosen view
// hears the values through the record observer and writes lines of its own.
// Trouble is a diagnostic on standard error (views/diagnostic.hpp); a file
// that cannot be read does not stop the others; the run ends with the worst
// status of its files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "views/view.hpp"

namespace modpeek {

// The views chosen, in the order they were given (by the command line, with
// choose_view of views/catalog.hpp).
inline std::vector<view*> chosen_views;

// Runs the chosen views over the files, in order; returns the run's exit
// status: the worst of its files' (view_status_*), or 255 when standard
// output could not be written. A reader gone from standard output ends the
// run quietly with the status earned so far.
int run_views(const std::vector<std::string>& files);

// The same over images in memory (the fuzz target and the tests), each with
// the name its lines and diagnostics give.
struct view_input_image {
    std::string name;
    std::span<const std::uint8_t> image;
};
int run_views_on_images(const std::vector<view_input_image>& inputs);

}  // namespace modpeek
