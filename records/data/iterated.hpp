// Iterated data, shared by LIDATA and the iterated form of COMDAT: read once
// into a tree of blocks, which the listing renders and --check and the views
// expand. A block is a repeat count (2 bytes, or 4 in the 32-bit records), a
// block count (2 bytes) and either data bytes (block count 0: a count byte and
// that many bytes) or that many nested blocks.
//
// The listing shows a repeat of 2 or more as "%04X dup (" (or "%08lX dup (")
// ... ")", data bytes as "%02X " each. It appends to the caller's line buffer,
// which holds the 9-space indent and `data_column` characters after it, and
// writes it through write_text whenever `data_column` reaches 60. Nothing is
// forced.
#pragma once

#include <cstdint>
#include <vector>

#include "input/cursor.hpp"
#include "output/line_buffer.hpp"

namespace modpeek {

// One block of iterated data. Blocks are kept in the order of the record
// (each block before the blocks it holds); `parent` is the index of the
// enclosing block, or no_parent.
struct iterated_block {
    static constexpr std::uint32_t no_parent = ~std::uint32_t{0};
    std::uint32_t parent = no_parent;
    image_pos offset = 0;            // file offset of its repeat count
    std::uint32_t repeat = 0;
    std::uint16_t block_count = 0;   // 0: data bytes; else nested blocks
    bool repeat_cut = false;         // the repeat count ran past the body: nothing more of it
    bool count_cut = false;          // the block count ran past the body
    // Data bytes (block count 0): where they start, how many the count byte
    // gives and how many of those lie inside the body.
    image_pos data_offset = 0;
    std::uint8_t data_length = 0;
    std::uint8_t data_shown = 0;
    std::uint16_t blocks_read = 0;   // nested blocks that the body held
};

// The iterated data of a record: its blocks, and where a repeat count of 0
// stopped the reading (the rest of the record is then no blocks).
struct iterated_data {
    std::vector<iterated_block> blocks;
    bool zero_repeat = false;
    image_pos zero_repeat_rest = 0;  // the position after that repeat count
    image_pos start = 0;             // file offset of the first block
};

// The iterated data of the last LIDATA or iterated COMDAT (its storage is
// kept from record to record).
inline iterated_data module_iterated_data;

// Reads every block from the cursor to the end of the record into `data`.
// The cursor ends as the listing's reading of the blocks leaves it: at the
// body's end, or beyond it when a count promised more than the body holds.
void read_iterated_data(iterated_data& data, bool is_32bit);

// Bytes of the iterated data once expanded, saturated at `ceiling`.
std::uint64_t expanded_size(const iterated_data& data, std::uint64_t ceiling);

// The listing of the blocks: from a line that holds only the indent, every
// block, then the pending line (trailing space kept). A repeat count of 0
// shows a message and the rest of the record as a hex dump.
void show_iterated_data(line_buffer& line, const iterated_data& data);

}  // namespace modpeek
