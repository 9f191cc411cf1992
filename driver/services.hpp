// The services that driver/ gives the layers below it: each lower layer
// declares a table of functions that it calls (library/module_walk.hpp,
// views/input_services.hpp), and these fill it with driver/'s own. The
// libraries of the layers below driver/ then refer to nothing of it, which
// the test layers_link proves. reset_run_state calls both.
#pragma once

namespace modpeek {

// Fills module_walk (library/module_walk.hpp): the walk of one module, the
// reset of its state, the checks of the mapped input file.
void install_module_walk();

// Fills view_input (views/input_services.hpp): opening and loading a file
// for the view runner.
void install_view_input();

}  // namespace modpeek
