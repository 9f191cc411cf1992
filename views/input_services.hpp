// What the view runner needs of driver/ to read a file: opening and loading
// belong to driver/, which runs the views through views/; so views/ declares
// here what it calls, as a table of functions that driver/view_input.cpp
// fills (install_view_input, which reset_run_state calls), and neither an
// include nor a call of views/ points up to driver/. (The walk of one module comes through
// library/module_walk.hpp, as for the library listing.)
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace modpeek {

// The loader's services, set by driver/ before a run; each function below
// calls its entry.
struct view_input_services {
    std::span<const std::uint8_t> (*load)(const std::string& path, std::vector<std::uint8_t>& storage);
    void (*release)();
    void (*keep)();
    void (*release_kept)();
};
inline view_input_services view_input{};

// Opens the file named `path` (as typed, then by the case rule of its last
// component; "-" is standard input) and reads it into `storage` (a large
// regular file is mapped), taking a file that begins with THEADR, LHEADR or
// a library header (F0). Ends with fatal_exit on every failure, its message
// a sentence for the views (fatal_message): the file cannot be opened or
// read, or is no OMF object module or library.
inline std::span<const std::uint8_t> load_view_input(const std::string& path, std::vector<std::uint8_t>& storage) {
    return view_input.load(path, storage);
}

// Lets go of the file loaded last (its mapping, if it was mapped).
inline void release_view_input() { view_input.release(); }

// Keeps the file loaded last (its storage is the caller's; its mapping, if it
// was mapped, stays until release_kept_view_inputs), so that its names can
// be read after its walk.
inline void keep_view_input() { view_input.keep(); }
inline void release_kept_view_inputs() { view_input.release_kept(); }

}  // namespace modpeek
