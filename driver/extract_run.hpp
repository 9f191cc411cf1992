// The entry of an --extract run: the library named on the command line,
// opened and read whole, its modules written out by library/extract.hpp.
#pragma once

#include "driver/command_line.hpp"

namespace modpeek {

// Opens and reads the library the file argument names (by the same candidate
// names as the listing, or standard input) and writes the modules that
// --extract chooses. Nothing goes to standard output; a file that does not
// open or read is named on standard error as "modpeek: FILE: reason" (status
// 255), one whose first byte is not F0 is no library (status 4). Returns the
// exit status.
int run_extract(const file_argument& file);

}  // namespace modpeek
