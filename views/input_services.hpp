// What the view runner needs of driver/ to read a file: opening and loading
// belong to driver/, which runs the views through views/; so views/ declares
// here what it calls, driver/view_input.cpp implements it, and no include of
// views/ points up to driver/. (The walk of one module comes through
// library/module_walk.hpp, as for the library listing.)
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace modpeek {

// Opens the file named `path` (as typed, then by the case rule of its last
// component; "-" is standard input) and reads it into `storage` (a large
// regular file is mapped), taking a file that begins with THEADR, LHEADR or
// a library header (F0). Ends with fatal_exit on every failure, its message
// a sentence for the views (fatal_message): the file cannot be opened or
// read, or is no OMF object module or library.
std::span<const std::uint8_t> load_view_input(const std::string& path, std::vector<std::uint8_t>& storage);

// Lets go of the file loaded last (its mapping, if it was mapped).
void release_view_input();

// Keeps the file loaded last (its storage is the caller's; its mapping, if it
// was mapped, stays until release_kept_view_inputs), so that its names can
// be read after its walk.
void keep_view_input();
void release_kept_view_inputs();

}  // namespace modpeek
