// THEADR, LHEADR and LIBNAM: records that hold nothing but names, one line per
// name. No later record refers to these names, so none is stored.
#include "input/cursor.hpp"
#include "records/data/data_state.hpp"
#include "records/defs/tables.hpp"
#include "records/handlers.hpp"

namespace modpeek {

// The module's name (translator header).
void handle_theadr(const record_context&) {
    begin_module_header();
    write_name_line();
}

// The library module's name (library module header).
void handle_lheadr(const record_context&) {
    begin_module_header();
    write_name_line();
}

// The names of a library's modules, back to back up to the end of the body.
void handle_libnam(const record_context&) {
    while (body_left()) write_name_line();
}

}  // namespace modpeek
