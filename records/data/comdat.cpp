// COMDAT and COMDA32: initialized communal data, a named block of data of
// which the linker keeps one instance. Flags, attributes, alignment, offset and
// type, the public base of an explicit allocation and the public name, then the
// data: a hex dump (enumerated) or the iterated-block display (iterated).
#include <array>
#include <cstdint>
#include <string_view>

#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/check/check.hpp"
#include "records/context.hpp"
#include "records/data/data_state.hpp"
#include "records/data/iterated.hpp"
#include "records/defs/tables.hpp"
#include "records/dump.hpp"
#include "records/handlers.hpp"
#include "records/observer.hpp"
#include "records/publics/base_line.hpp"

namespace modpeek {

namespace {

constexpr std::uint8_t continued_flag = 0x01;
constexpr std::uint8_t iterated_flag = 0x02;
constexpr std::uint8_t local_flag = 0x04;
constexpr std::uint8_t code_segment_flag = 0x08;

// By the selection criterion, attribute bits 7-4.
constexpr std::array<std::string_view, 4> selection_texts = {
    "Unique instance", "Any instance", "Any instance of same length", "Any instance of same checksum"};

// By the allocation type, attribute bits 3-0; type 0 is followed by a public
// base in the record.
constexpr std::array<std::string_view, 5> allocation_texts = {", Explicit allocation", ", CODE16", ", DATA16",
                                                              ", CODE32", ", DATA32"};
constexpr unsigned explicit_allocation = 0;

// By the Align byte.
constexpr std::array<std::string_view, 6> alignment_texts = {
    "Use alignment value from SEGDEF", "byte-aligned", "word-aligned", "para-aligned", "256-byte-aligned",
    "dword-aligned"};

// Where an explicitly allocated COMDAT lives.
constexpr base_labels public_base = {"Public Base Group ", "Public Base Segment ", ", Public Base Segment ",
                                     "Public Base Frame "};

void write_and_cut(line_buffer& line) {
    write_line(line);
    line.resize(indent);
}

}  // namespace

void handle_comdat(const record_context&) {
    line_buffer line(indent, ' ');

    std::uint8_t flags = read_byte();
    line.append((flags & continued_flag) != 0 ? "Continued instance" : "New instance");
    line.append((flags & iterated_flag) != 0 ? ", Iterated data" : ", Enumerated data");
    if ((flags & local_flag) != 0) line.append(", Local");
    if ((flags & code_segment_flag) != 0) line.append(", Data in code segment");
    if ((flags & 0xF0) != 0) {
        line.append(", *** UNKOWN FLAG *** ");
        append_hex2(line, flags & 0xF0);
    }
    write_and_cut(line);

    std::uint8_t attributes = read_byte();
    unsigned selection = attributes >> 4;
    unsigned allocation = attributes & 0x0Fu;
    if (selection < selection_texts.size()) {
        line.append(selection_texts[selection]);
    } else {
        line.append("*** Unknown Selection Attr *** ");
        append_hex2(line, attributes & 0xF0);
    }
    if (allocation < allocation_texts.size()) {
        line.append(allocation_texts[allocation]);
    } else {
        line.append(", *** Unknown Allocation Attr *** ");
        append_hex2(line, static_cast<std::uint8_t>(allocation));
    }
    write_and_cut(line);

    std::uint8_t align = read_byte();
    if (align < alignment_texts.size()) {
        line.append(alignment_texts[align]);
    } else {
        line.append("*** Unknown Alignment Field *** ");
        append_hex2(line, align);
    }
    std::uint32_t offset = append_offset_hex(line, ", offset ");
    append_index_ref(line, ", typedef ", typdef_table, false);
    if (allocation == explicit_allocation) {
        write_and_cut(line);
        append_base(line, public_base);
    }
    std::uint16_t public_name = append_index_ref(line, ", Public Name ", namdef, false);
    notify([&](record_observer& o) { o.on_comdat(flags, public_name); });
    if ((flags & local_flag) == 0) notify_public(table_name(namdef, public_name), public_kind::comdat);
    write_and_cut(line);

    set_data_record(0, offset, (flags & iterated_flag) != 0);
    const std::uint32_t size = remaining_count();
    notify([&](record_observer& o) { o.on_comdat_data(size); });
    if ((flags & iterated_flag) != 0) {
        iterated_data& data = module_iterated_data;
        read_iterated_data(data, record_is_32bit);
        show_iterated_data(line, data);
    } else {
        dump_record_hex(static_cast<std::uint16_t>(offset));
    }
}

}  // namespace modpeek
