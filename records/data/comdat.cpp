// COMDAT and COMDA32: initialized communal data, a named block of data of
// which the linker keeps one instance. Flags, attributes, alignment, offset and
// type, the public base of an explicit allocation and the public name, then the
// data: a hex dump (enumerated) or the iterated-block display (iterated).
// The header is read into its value first (records/data/comdat_record.hpp);
// the observers hear it, and the listing renders it (quiet mode only where a
// line of it is brought out).
#include <array>
#include <cstdint>
#include <string_view>

#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/context.hpp"
#include "records/data/comdat_record.hpp"
#include "records/data/data_state.hpp"
#include "records/data/iterated.hpp"
#include "records/defs/tables.hpp"
#include "records/dump.hpp"
#include "records/handlers.hpp"
#include "records/observer.hpp"
#include "records/publics/base_line.hpp"

namespace modpeek {

void read_comdat_header(comdat_header& header, bool is_32bit) {
    header.flags = read_byte();
    header.attributes = read_byte();
    header.align = read_byte();
    header.offset = is_32bit ? read_dword() : read_word();
    header.type = read_index();
    header.base = header.explicit_allocation() ? read_base() : base_value{};
    header.public_name = read_index();
    header.data_at = cursor.pos;
}

namespace {

// By the selection criterion, attribute bits 7-4.
constexpr std::array<std::string_view, 4> selection_texts = {
    "Unique instance", "Any instance", "Any instance of same length", "Any instance of same checksum"};

// By the allocation type, attribute bits 3-0; type 0 is followed by a public
// base in the record.
constexpr std::array<std::string_view, 5> allocation_texts = {", Explicit allocation", ", CODE16", ", DATA16",
                                                              ", CODE32", ", DATA32"};

// By the Align byte.
constexpr std::array<std::string_view, 6> alignment_texts = {
    "Use alignment value from SEGDEF", "byte-aligned", "word-aligned", "para-aligned", "256-byte-aligned",
    "dword-aligned"};

// Where an explicitly allocated COMDAT lives.
constexpr base_labels public_base = {"Public Base Group ", "Public Base Segment ", ", Public Base Segment ",
                                     "Public Base Frame "};

// The record's header, a value of fixed size, reused from one record to the
// next.
comdat_header decoded_comdat;

void write_and_cut(line_buffer& line) {
    write_line(line);
    line.resize(indent);
}

// Tells the observers of the header's indexes, its symbol and the whole
// header, in the record's order.
void notify_comdat_header(const comdat_header& h) {
    if (observer_count == 0) return;
    notify([&](record_observer& o) { o.on_index(typdef_table, h.type, zero_index::refused); });
    if (h.explicit_allocation()) notify_base(h.base);
    notify([&](record_observer& o) { o.on_index(namdef, h.public_name, zero_index::refused); });
    notify([&](record_observer& o) { o.on_comdat(h.flags, h.public_name); });
    if (!h.local()) notify_public(table_name(namdef, h.public_name), public_kind::comdat);
    notify([&](record_observer& o) { o.on_comdat_header(h); });
}

// The header's lines: flags, attributes, then alignment, offset, type, the
// public base and the public name (not forced). `line` holds the indent.
void show_comdat_header(line_buffer& line, const comdat_header& h, bool is_32bit) {
    line.append(h.continued() ? "Continued instance" : "New instance");
    line.append(h.iterated() ? ", Iterated data" : ", Enumerated data");
    if (h.local()) line.append(", Local");
    if (h.code_segment()) line.append(", Data in code segment");
    if ((h.flags & 0xF0) != 0) {
        line.append(", *** UNKOWN FLAG *** ");
        append_hex2(line, h.flags & 0xF0);
    }
    write_and_cut(line);

    if (h.selection() < selection_texts.size()) {
        line.append(selection_texts[h.selection()]);
    } else {
        line.append("*** Unknown Selection Attr *** ");
        append_hex2(line, h.attributes & 0xF0);
    }
    if (h.allocation() < allocation_texts.size()) {
        line.append(allocation_texts[h.allocation()]);
    } else {
        line.append(", *** Unknown Allocation Attr *** ");
        append_hex2(line, static_cast<std::uint8_t>(h.allocation()));
    }
    write_and_cut(line);

    if (h.align < alignment_texts.size()) {
        line.append(alignment_texts[h.align]);
    } else {
        line.append("*** Unknown Alignment Field *** ");
        append_hex2(line, h.align);
    }
    append_label_hex(line, ", offset ", h.offset, is_32bit ? 8 : 4);
    append_index_name(line, ", typedef ", typdef_table, h.type);
    if (h.explicit_allocation()) {
        write_and_cut(line);
        append_base(line, h.base, public_base);
    }
    append_index_name(line, ", Public Name ", namdef, h.public_name);
    write_and_cut(line);
}

}  // namespace

void handle_comdat(const record_context& record) {
    comdat_header& h = decoded_comdat;
    read_comdat_header(h, record.is_32bit);
    notify_comdat_header(h);
    line_buffer line(indent, ' ');
    // Quiet mode builds no line that it would drop; nothing here is forced.
    if (next_write_shown()) show_comdat_header(line, h, record.is_32bit);

    set_data_record(0, h.offset, h.iterated());
    // The blocks of iterated data are read before the event, so that its
    // observers take them from the value.
    iterated_data& data = module_iterated_data;
    const data_record d = observer_count != 0 ? data_after_header(0, h.offset) : data_record{};
    if (h.iterated()) read_iterated_data(data, record.is_32bit);
    notify([&](record_observer& o) { o.on_comdat_data(d, h.iterated() ? &data : nullptr); });
    if (h.iterated()) {
        show_iterated_data(line, data);
    } else {
        dump_record_hex(static_cast<std::uint16_t>(h.offset));
    }
}

}  // namespace modpeek
