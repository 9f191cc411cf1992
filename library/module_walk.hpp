// What the library listing needs of the record walker. The walker and the
// reset of a module's state belong to driver/, which lists a library through
// library/: so library/ declares here what it calls, as a table of functions
// that driver/module_walk.cpp fills (install_module_walk, which
// reset_run_state calls), and neither an include nor a call of library/
// points up to driver/.
#pragma once

#include "input/cursor.hpp"

namespace modpeek {

// Where the walk of one module ended: the position after its last record,
// whether that record was a MODEND or MODE32, and whether the walk stopped
// before a header that begins the next module (records/module_bounds.hpp),
// which then lies at `next`.
struct module_walk_end {
    image_pos next;
    bool at_module_end;
    bool at_next_module;
};

// The walker's services, set by driver/ before a run; each function below
// calls its entry.
struct module_walk_services {
    void (*start_module_state)();
    module_walk_end (*walk_module)(image_pos first, image_pos end);
    void (*check_input_intact)();
    void (*check_input_intact_through)(image_pos end);
    bool (*input_cut_short)();
    bool (*input_intact_through)(image_pos end);
};
inline module_walk_services module_walk{};

// Sets the state that belongs to one module to its start state: the
// definition tables, the data records' state, the walker and the checks.
inline void start_module_state() { module_walk.start_module_state(); }

// Walks the records of one module whose type bytes lie from `first` up to
// `end`: the walk ends after a MODEND or MODE32 record, before a header
// after the first record that begins another module, or at `end`.
inline module_walk_end walk_module(image_pos first, image_pos end) { return module_walk.walk_module(first, end); }

// Ends the run with the read error once the mapped input file was found cut
// short by another process.
inline void check_input_intact() { module_walk.check_input_intact(); }

// The same, once the bytes of the image up to `end` are known to be those of
// the file: a cut that falls inside them is found before they are shown.
inline void check_input_intact_through(image_pos end) { module_walk.check_input_intact_through(end); }

// Whether the mapped input file was found cut short by another process.
inline bool input_cut_short() { return module_walk.input_cut_short(); }

// Whether the bytes of the image up to `end` are still those of the file, as
// check_input_intact_through finds out, but without ending the run: false
// once the mapped input file was found cut short.
inline bool input_intact_through(image_pos end) { return module_walk.input_intact_through(end); }

}  // namespace modpeek
