// Loading the object file: opening the name that the command line gave (or
// standard input), checking that it begins like an OMF module, and reading it
// whole into one block, the file image.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "driver/command_line.hpp"

namespace modpeek {

// An open input file and the name shown for it.
struct opened_file {
    int descriptor = -1;  // 0 for standard input, else a descriptor above 2
    std::string name;     // the name that opened, shown in the title and the messages
};

// Opens the first of the file argument's candidate names that opens. Ends the
// run with "Unable to open NAME" when none does.
opened_file open_named_file(const file_argument& file);

// Reads the opened file to its end (a FIFO, a terminal or a pipe as well as a
// regular file) into `storage`, refusing COFF and anything whose first byte is
// not THEADR (or, under --library, a library header), and closes it; a large
// regular file is mapped instead (see driver/map_file.hpp). Returns the file's
// bytes. Ends the run on every failure with the loader's messages.
// With `any_module_start` (the views), a file that begins with LHEADR or a
// library header is taken too, whatever --library says.
std::span<const std::uint8_t> load_file(const opened_file& file, std::vector<std::uint8_t>& storage,
                                        bool any_module_start = false);

}  // namespace modpeek
