#include "records/data/iterated.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/context.hpp"
#include "records/data/data_state.hpp"
#include "records/defs/tables.hpp"
#include "records/dump.hpp"

namespace modpeek {

namespace {

// A data line is written as soon as this many characters stand after its
// indent: 20 bytes from the indent, 17 after "%04X dup (", 16 after "%08lX dup (".
constexpr std::uint16_t flush_column = 60;

constexpr std::string_view zero_repeat_message = "*** Invalid repeat count (0); rest of record follows:";

// Writes the pending line, without its trailing space, when `data_column` has
// reached 60, and starts a new one at the indent.
void flush_data_line(line_buffer& line);

// Removes one trailing space from the pending line (never the indent).
void trim_data_line(line_buffer& line);

// A block whose content is nested blocks, while those are being shown.
struct open_block {
    bool dup;                   // its repeat count is 2 or more: it closes with ")"
    std::uint16_t blocks_left;  // nested blocks of its content not yet read
};

// The nesting of the block being shown, innermost last, and whether a zero
// repeat count has shown the rest of the record already.
struct block_walk {
    std::vector<open_block> open;
    bool rest_dumped = false;
};

// Block count 0: a count byte and that many data bytes. Only the bytes inside
// the body are shown.
void show_data_bytes(line_buffer& line) {
    std::uint8_t count = read_byte();
    unsigned shown = 0;
    for (; shown < count && body_left(); ++shown) {
        append_hex2(line, read_byte());
        line.push_back(' ');
        data_column = static_cast<std::uint16_t>(data_column + 3);
        flush_data_line(line);
    }
    if (shown < count) mark_short_read();
}

// The end of a block's content, and the ")" of a repeat, which is always
// written at once.
void close_block(line_buffer& line, bool dup) {
    flush_data_line(line);
    if (!dup) return;
    trim_data_line(line);
    line.push_back(')');
    data_column = flush_column;
    flush_data_line(line);
}

// Reads the block count; data content is shown and its block closed at once,
// nested content leaves the block open on the stack.
void open_content(line_buffer& line, bool dup, block_walk& walk) {
    std::uint16_t blocks = read_word();
    if (blocks > 0 && !ran_past_body()) {
        walk.open.push_back({dup, blocks});
        return;
    }
    if (blocks == 0) show_data_bytes(line);
    close_block(line, dup);
}

// Zero repeat count: the message ends the pending line, and the rest of the
// record follows as a hex dump from address 0000.
void show_rest_of_record(line_buffer& line) {
    line.append(zero_repeat_message);
    data_column = flush_column;
    flush_data_line(line);
    dump_record_hex(0);
    data_column = 0;
    drop_rest();
}

// Reads a repeat count and starts the block.
void start_block(line_buffer& line, block_walk& walk) {
    std::uint32_t repeat = record_is_32bit ? read_dword() : read_word();
    if (ran_past_body()) return;  // cut off by the record's end: nothing of it to show
    if (repeat == 0) {
        show_rest_of_record(line);
        walk.rest_dumped = true;
        return;
    }
    bool dup = repeat != 1;
    if (dup) {
        // Every repeat starts a line of its own.
        if (data_column != 0) {
            data_column = flush_column;
            flush_data_line(line);
        }
        append_hex(line, repeat, record_is_32bit ? 8 : 4);
        line.append(" dup (");
        data_column = static_cast<std::uint16_t>(data_column + (record_is_32bit ? 14 : 10));
    }
    open_content(line, dup, walk);
}

// Shows nested blocks until every open block is closed. Blocks that a count
// promises beyond the body's end are not read; the enclosing repeats still
// close.
void finish_open_blocks(line_buffer& line, block_walk& walk) {
    while (!walk.open.empty()) {
        open_block& top = walk.open.back();
        if (top.blocks_left > 0 && body_left()) {
            --top.blocks_left;
            start_block(line, walk);  // may grow the stack: `top` is not used again
            continue;
        }
        if (top.blocks_left > 0 && !walk.rest_dumped) mark_short_read();
        bool dup = top.dup;
        walk.open.pop_back();
        close_block(line, dup);
    }
}

void flush_data_line(line_buffer& line) {
    if (data_column < flush_column) return;
    trim_data_line(line);
    write_text(line);
    write_text("\n");
    data_column = 0;
    line.clear();
    line.append(indent, ' ');
}

void trim_data_line(line_buffer& line) {
    if (line.size() > indent && line.back() == ' ') {
        line.pop_back();
        if (data_column > 0) --data_column;
    }
}

// Reads one iterated data block at the record cursor and shows it.
void show_iterated_block(line_buffer& line) {
    block_walk walk;
    start_block(line, walk);
    finish_open_blocks(line, walk);
}

}  // namespace

void show_iterated_data(line_buffer& line) {
    data_column = 0;
    while (body_left()) show_iterated_block(line);
    if (data_column != 0) {
        write_text(line);
        write_text("\n");
        data_column = 0;
    }
}

}  // namespace modpeek
