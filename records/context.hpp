// The record context: what the walker knows of a record before its handler
// reads the body. The walker fills it before each handler and hands it over;
// helpers deep in a handler's call tree (fix-up fields, frame and target,
// iterated blocks, the checks) read the one current context instead.
#pragma once

#include <cstdint>
#include <string_view>

#include "input/cursor.hpp"
#include "output/line_buffer.hpp"

namespace modpeek {

struct record_context {
    // The type byte as the file has it. Read by the handlers that serve both
    // a public and a local form (PUBDEF and LPUBDEF, COMDEF and LCOMDEF) to
    // tell them apart.
    std::uint8_t type = 0;
    // The type byte (after unknown types were mapped to 0x9E) is odd: the
    // 32-bit form of a record, which widens offsets, displacements and repeat
    // counts.
    bool is_32bit = false;
    // The option letter that the dispatch table names for the record's kind
    // is set (n, s, g, x or p), so that quiet mode shows the record whole: its
    // handler forces its header line and its lines.
    bool selected = false;
    // The position of the type byte in the file image.
    image_pos offset = 0;
};

// The context of the record being walked, or of the last one walked.
// Written by the walker only.
inline record_context current_record;

// The current record's 32-bit flag.
inline const bool& record_is_32bit = current_record.is_32bit;

// Reads a word, or a dword in a 32-bit record (offsets, lengths and
// displacements), appends label and it in 4 or 8 hex digits, and returns it.
inline std::uint32_t append_offset_hex(line_buffer& line, std::string_view label) {
    return record_is_32bit ? append_dword_hex(line, label) : append_word_hex(line, label);
}

}  // namespace modpeek
