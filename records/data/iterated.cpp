#include "records/data/iterated.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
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

// Block count 0: the bytes inside the body are shown.
void show_data_bytes(line_buffer& line, const iterated_block& block) {
    const std::uint8_t* bytes = file_image.data() + block.data_offset;
    for (unsigned k = 0; k < block.data_shown; ++k) {
        append_hex2(line, bytes[k]);
        line.push_back(' ');
        data_column = static_cast<std::uint16_t>(data_column + 3);
        flush_data_line(line);
    }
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

// Zero repeat count: the message ends the pending line, and the rest of the
// record follows as a hex dump from address 0000.
void show_rest_of_record(line_buffer& line, const iterated_data& data) {
    line.append(zero_repeat_message);
    data_column = flush_column;
    flush_data_line(line);
    return_to(data.zero_repeat_rest);
    dump_record_hex(0);
    data_column = 0;
    drop_rest();
}

// The start of a block's line: every repeat starts a line of its own.
void show_repeat(line_buffer& line, std::uint32_t repeat) {
    if (data_column != 0) {
        data_column = flush_column;
        flush_data_line(line);
    }
    append_hex(line, repeat, record_is_32bit ? 8 : 4);
    line.append(" dup (");
    data_column = static_cast<std::uint16_t>(data_column + (record_is_32bit ? 14 : 10));
}

// A block whose nested blocks are being shown: whether it closes with ")",
// and how many of its nested blocks are still to come.
struct open_block {
    bool dup;
    std::uint16_t blocks_left;
};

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

// The reading of the blocks, as the listing has always read them: a block
// whose repeat count runs past the body has nothing more; a block count that
// runs past it has no content read; nested blocks are read while the body
// lasts, and a count that promised more is a short read; a repeat count of 0
// ends the reading, and the rest of the record is no blocks. Nesting is
// followed with an explicit stack, so any depth that a record can hold is
// safe.
struct reader {
    iterated_data& data;
    bool is_32bit;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> open;  // block index, nested blocks left

    void start_block(std::uint32_t parent) {
        iterated_block b;
        b.parent = parent;
        b.offset = cursor.pos;
        if (parent != iterated_block::no_parent) ++data.blocks[parent].blocks_read;
        b.repeat = is_32bit ? read_dword() : read_word();
        const auto index = static_cast<std::uint32_t>(data.blocks.size());
        if (ran_past_body()) {
            b.repeat_cut = true;
            data.blocks.push_back(b);
            return;
        }
        if (b.repeat == 0) {
            data.zero_repeat = true;
            data.zero_repeat_rest = cursor.pos;
            drop_rest();
            data.blocks.push_back(b);
            return;
        }
        b.block_count = read_word();
        b.count_cut = ran_past_body();
        if (b.block_count > 0 && !b.count_cut) {
            data.blocks.push_back(b);
            open.emplace_back(index, b.block_count);
            return;
        }
        if (b.block_count == 0) {
            b.data_length = read_byte();
            b.data_offset = cursor.pos;
            const image_pos inside = cursor.pos < cursor.end ? cursor.end - cursor.pos : 0;
            b.data_shown = static_cast<std::uint8_t>(std::min<image_pos>(b.data_length, inside));
            skip_bytes(b.data_shown);
            if (b.data_shown < b.data_length) mark_short_read();
        }
        data.blocks.push_back(b);
    }

    void read_block() {
        start_block(iterated_block::no_parent);
        while (!open.empty()) {
            auto& top = open.back();
            if (top.second > 0 && body_left()) {
                --top.second;
                start_block(top.first);  // may grow the stack: `top` is not used again
                continue;
            }
            if (top.second > 0 && !data.zero_repeat) mark_short_read();
            open.pop_back();
        }
    }
};

}  // namespace

void read_iterated_data(iterated_data& data, bool is_32bit) {
    data.blocks.clear();
    data.zero_repeat = false;
    data.zero_repeat_rest = 0;
    data.start = cursor.pos;
    reader r{data, is_32bit, {}};
    while (body_left()) r.read_block();
}

std::uint64_t expanded_size(const iterated_data& data, std::uint64_t ceiling) {
    const auto times = [ceiling](std::uint64_t a, std::uint64_t b) -> std::uint64_t {
        if (a == 0 || b == 0) return 0;
        if (a > ceiling / b) return ceiling;
        return std::min(a * b, ceiling);
    };
    // Each block's content, gathered from the blocks it holds (which follow
    // it), from the last block back.
    std::vector<std::uint64_t> content(data.blocks.size(), 0);
    std::uint64_t total = 0;
    for (std::size_t k = data.blocks.size(); k-- > 0;) {
        const iterated_block& b = data.blocks[k];
        std::uint64_t size = 0;
        if (!b.repeat_cut) size = times(b.repeat, b.block_count == 0 ? b.data_length : content[k]);
        std::uint64_t& sum = b.parent == iterated_block::no_parent ? total : content[b.parent];
        sum = std::min(ceiling, sum + size);
    }
    return total;
}

void show_iterated_data(line_buffer& line, const iterated_data& data) {
    data_column = 0;
    std::vector<open_block> open;
    for (const iterated_block& b : data.blocks) {
        if (!open.empty()) --open.back().blocks_left;
        if (b.repeat_cut) {
            // Nothing of it is shown.
        } else if (b.repeat == 0) {
            show_rest_of_record(line, data);
            while (!open.empty()) {
                close_block(line, open.back().dup);
                open.pop_back();
            }
            break;
        } else {
            const bool dup = b.repeat != 1;
            if (dup) show_repeat(line, b.repeat);
            if (b.block_count > 0 && !b.count_cut) {
                open.push_back({dup, b.blocks_read});
                continue;
            }
            if (b.block_count == 0) show_data_bytes(line, b);
            close_block(line, dup);
        }
        // Blocks whose nested blocks have all been shown close.
        while (!open.empty() && open.back().blocks_left == 0) {
            close_block(line, open.back().dup);
            open.pop_back();
        }
    }
    if (data_column != 0) {
        write_text(line);
        write_text("\n");
        data_column = 0;
    }
}

}  // namespace modpeek
