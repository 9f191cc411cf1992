// The walker's services to the library listing and the view runner
// (library/module_walk.hpp).
#include "library/module_walk.hpp"

#include <algorithm>

#include "driver/map_file.hpp"
#include "driver/run.hpp"
#include "driver/services.hpp"
#include "driver/walker.hpp"

namespace modpeek {

namespace {

void start_state() { reset_module_state(); }

module_walk_end walk_one(image_pos first, image_pos end) {
    walk_one_module = true;
    image_pos next = 0;
    try {
        next = walk_records(first, end);
    } catch (...) {
        walk_one_module = false;
        throw;
    }
    walk_one_module = false;
    const bool ended = current_record.type == 0x8A || current_record.type == 0x8B;
    return {next, ended, !ended && next < std::min<image_pos>(end, file_image.size())};
}

void check_intact() { check_mapped_file(); }

void check_intact_through(image_pos end) { guard_mapped_through(end); }

bool cut_short() { return mapped_file_cut_short != 0; }

bool intact_through(image_pos end) { return mapped_intact_through(end); }

}  // namespace

void install_module_walk() {
    module_walk = {.start_module_state = &start_state,
                   .walk_module = &walk_one,
                   .check_input_intact = &check_intact,
                   .check_input_intact_through = &check_intact_through,
                   .input_cut_short = &cut_short,
                   .input_intact_through = &intact_through};
}

}  // namespace modpeek
