// --disassemble, --disassemble-all and --lines: the code of a module's code
// segments (and COMDATs) as x86 instructions, with the fix-ups that patch
// them shown under the instructions and, where a fix-up is exactly an
// operand's immediate or displacement, written into the operand by name.
// A view of the runner (views/view.hpp) over the module's values: it gathers
// the segments' bytes from the data records (held sparsely, only the bytes
// that the records give), the resolved fix-ups, the publics and the line
// numbers, and writes the disassembly when the module is finished.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "views/view.hpp"

namespace modpeek {

// The settings of the view, from the command line: --disassemble (the code
// segments), --disassemble-all (every segment with data), --lines (the
// source line numbers as comment lines), --code (segments to show as code). Set by the command line, which
// chooses the view when one of the first two is given.
// --code NAME (given again, each NAME): the segments of that name are shown
// as code too, whatever their class.
struct disassembly_settings {
    bool code = false;
    bool all = false;
    bool lines = false;
    bool source = false;  // --source: the module as NASM source (views/nasm_source.hpp)
    std::vector<std::string> code_segments;
    bool wanted() const { return code || all; }
};
inline disassembly_settings disassembly_options;

// The view (view_id::disassembly).
view& disassembly_view();

// The bytes that an iterated data record's blocks stand for, appended to
// `out` up to `room` bytes in all (`cut` is set where the expansion stops).
struct iterated_data;
void expand_iterated_data(const iterated_data& data, std::vector<std::uint8_t>& out, std::uint64_t room, bool& cut);

// "db " and the bytes, as the disassembly and the NASM source write data:
// where `strings`, a run of three or more printable characters (not a
// quote; not a backslash unless `backslash_in_strings`) as a quoted string,
// the rest in hex.
class line_buffer;
void append_db(line_buffer& text, std::span<const std::uint8_t> bytes, bool strings, bool backslash_in_strings);

// True when this build can disassemble and its decoder's library loads;
// else the message that the run ends with.
bool disassembler_available();
std::string_view disassembler_failure();

}  // namespace modpeek
