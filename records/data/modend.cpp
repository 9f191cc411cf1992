// MODEND and MODE32: the end of an object module. Whether the module is a
// main module, and its start address: a logical one (a fix-up's frame and
// target) or a physical one (frame:offset).
#include <array>
#include <cstdint>
#include <string_view>

#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/observer.hpp"
#include "records/check/check.hpp"
#include "records/context.hpp"
#include "records/data/data_state.hpp"
#include "records/data/fixup.hpp"
#include "records/data/frame_target.hpp"
#include "records/handlers.hpp"

namespace modpeek {

namespace {

// By bits 7-6 of the module type: main module, start address follows.
constexpr std::array<std::string_view, 4> module_type_texts = {
    "Non-main module, no start address.",
    "Non-main module, ",
    "Main module, no start address.",
    "Main module, ",
};

// Bits 6 and 0 of the module type: a start address follows, a logical one.
bool has_logical_start(std::uint8_t type) { return (type & 0x41) == 0x41; }

}  // namespace

void append_module_type(line_buffer& line, std::uint8_t type) {
    line.append(module_type_texts[type >> 6]);
    if (has_logical_start(type)) line.append("start address is ");
}

void handle_modend(const record_context&) {
    module_ended = true;
    std::uint8_t type = read_byte();
    notify([&](record_observer& o) { o.on_module_end(type); });
    line_buffer line(indent, ' ');
    append_module_type(line, type);
    if ((type & 0x40) != 0) {
        if ((type & 0x01) != 0) {
            fix_data_value fix;
            read_fix_data(fix, record_is_32bit);
            notify([&](record_observer& o) { o.on_start_address(fix); });
            if (lines_taken_by_observer()) return;
            show_frame_target(line, fix);
        } else {
            // A physical start address is 2 + 2 bytes in both forms.
            physical_start start;
            start.frame = read_word();
            start.offset = read_word();
            notify([&](record_observer& o) { o.on_physical_start(start); });
            append_label_hex(line, "CS:IP = ", start.frame, 4);
            append_label_hex(line, ":", start.offset, 4);
        }
    }
    write_line(line);
}

}  // namespace modpeek
