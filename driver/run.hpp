// The entry of a run: the command line, loading, and the listing itself.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace modpeek {

// Sets the state that belongs to one module to its start state: the
// definition tables, the data records' state and the walker. A file that holds
// several modules is walked one module at a time with this reset between.
void reset_module_state();

// Sets every piece of global state of a run to its start state: the writer
// (quiet mode, force flag, output buffer), terminal rendering, option flags,
// the outcome (name, status, banner flag), the option f reports, the
// observers, the file image, and the state of a module. It also gives the
// layers below driver/ the services they call (driver/services.hpp).
void reset_run_state();

// Lists a loaded file image: the listing title (or, under option z, the
// file-name column of the cross-reference lines, whose consumer it
// registers), then every record. `name` is the completed file name, shown in
// the title and in the reports of option f. The option flags must be set. Returns the exit status: 0, 1 after a group-frame warning,
// 3 after --keep-going passed over a record, 255 after a fatal error.
int run_listing(std::span<const std::uint8_t> image, std::string_view name);

// The whole program: command line, banner, file name completion, format
// check, loading, listing. Returns the exit status.
int run_program(int argc, char** argv);

}  // namespace modpeek
