// The entry of a run: the command line, loading, and the listing itself.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace modpeek {

// Sets every piece of global state of a run to its start state: option flags,
// force flag, banner flag, definition tables, walker, `xref_line`,
// `data_column`, `current_data_offset`, the option f flags and the exit status.
void reset_run_state();

// Lists a loaded file image: the listing title (or, under option z, the
// file-name column of `xref_line`), then every record. `name` is the completed
// file name. The option flags must be set. Returns the exit status: 0, 1 after
// a group-frame warning, 255 after a fatal error.
int run_listing(std::span<const std::uint8_t> image, std::string_view name);

// The whole program: command line, banner, file name completion, format
// check, loading, listing. Returns the exit status.
int run_program(int argc, char** argv);

}  // namespace modpeek
