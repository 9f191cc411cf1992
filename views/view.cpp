#include "views/view.hpp"

namespace modpeek {

// The events a view does not override: nothing.
void view::begin_run() {}
void view::end_run() {}
void view::begin_file(const view_place_value& /*place*/) {}
void view::end_file(const view_place_value& /*place*/) {}
void view::on_diagnostic(const diagnostic& /*d*/) {}
bool view::hears_records() const { return true; }
bool view::keeps_inputs() const { return false; }

}  // namespace modpeek
