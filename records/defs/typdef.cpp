// TYPDEF: a type of the older OMF type scheme, as a list of leaves (one-byte
// codes, some with an operand). The type is numbered in the typdef table's
// sequence, which communals share; a named type replaces its pre-filled entry.
// The leaves are shown as words on one line, then once more as a hex dump.
// Nothing is forced: in quiet mode a TYPDEF shows nothing.
// The record is read into its value first (records/defs/typdef_record.hpp);
// the observers hear it, and the listing renders it outside quiet mode.
#include <array>
#include <cstdint>
#include <string_view>

#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/defs/tables.hpp"
#include "records/defs/typdef_record.hpp"
#include "records/dump.hpp"
#include "records/handlers.hpp"
#include "records/observer.hpp"

namespace modpeek {

namespace {

using operand = typdef_operand;

struct leaf_kind {
    std::string_view text;   // appended for the leaf byte
    std::string_view label;  // appended before the operand
    operand what = operand::not_a_leaf;
};

// By leaf byte.
constexpr std::array<leaf_kind, 256> leaf_kinds = [] {
    std::array<leaf_kind, 256> k{};
    auto plain = [&k](std::uint8_t leaf, std::string_view text) { k[leaf] = {text, {}, operand::none}; };
    plain(0x63, " Interrupt");
    plain(0x64, " File");
    plain(0x65, " Packed");
    plain(0x66, " Unpacked");
    plain(0x67, " Set");
    plain(0x69, " Chameleon");
    plain(0x6A, " Boolean");
    plain(0x6B, " True");
    plain(0x6C, " False");
    plain(0x6D, " Char");
    plain(0x6E, " Integer");
    plain(0x6F, " Constant");
    plain(0x71, " Label");
    plain(0x72, " Long");
    plain(0x73, " Short");
    plain(0x74, " Procedure");
    plain(0x75, " Parameter");
    plain(0x76, " Dimension");
    k[0x77] = {" Array", " of length ", operand::byte};
    k[0x79] = {" Structure", " of length ", operand::byte};
    plain(0x7A, " Pointer");
    k[0x7B] = {" Scalar", " of length ", operand::byte};
    plain(0x7C, " Unsigned int");
    plain(0x7D, " Signed int");
    plain(0x7E, " Real");
    plain(0x7F, " List");
    plain(0x80, " Null");
    k[0x81] = {{}, " Unsigned ", operand::word};
    k[0x82] = {{}, " ", operand::name};
    k[0x83] = {{}, " Typdef ", operand::type_index};
    k[0x84] = {{}, " Unsigned ", operand::triple};
    plain(0x85, " Repeat");
    k[0x86] = {{}, " Signed ", operand::byte};
    k[0x87] = {{}, " Signed ", operand::word};
    k[0x88] = {{}, " Signed ", operand::dword};
    return k;
}();

// The leaf that ends a line; the leaves after it go on a new, unnumbered line.
constexpr std::uint8_t leaf_repeat = 0x85;

// Bytes of the operand at the cursor: an index is one byte or two, a counted
// name its length byte and its characters.
std::uint32_t operand_width(operand what) {
    switch (what) {
    case operand::byte: return 1;
    case operand::word: return 2;
    case operand::triple: return 3;
    case operand::dword: return 4;
    case operand::name: return 1u + peek_byte();
    case operand::type_index: return index_is_two_bytes(peek_byte()) ? 2 : 1;
    default: return 0;
    }
}

// Reads the operand of one leaf. An operand that runs past the end of the
// body is not read: the rest of the body is taken, so that the leaf list
// ends there.
void read_operand(typdef_leaf& leaf) {
    if (leaf.operand == operand::none || leaf.operand == operand::not_a_leaf) return;
    if (operand_width(leaf.operand) > body_rest().size()) {
        leaf.cut = true;
        drop_rest();
        return;
    }
    switch (leaf.operand) {
    case operand::byte: leaf.value = read_byte(); break;
    case operand::word: leaf.value = read_word(); break;
    case operand::triple: leaf.value = read_triple(); break;
    case operand::dword: leaf.value = read_dword(); break;
    case operand::name:
        leaf.name = name_at_cursor(name_bound::body);
        skip_bytes(1u + leaf.name.length);
        break;
    case operand::type_index: leaf.value = read_index(); break;
    default: break;
    }
}

}  // namespace

void read_typdef_record(typdef_record& record) {
    record.leaves.clear();
    record.table_full = table_full(typdef_table);
    if (record.table_full) return;
    check_table_room(typdef_table);
    record.named = peek_byte() != 0;
    if (record.named) {
        // The name as it lies in this record's body, never beyond it.
        record.name = name_at_cursor(name_bound::body);
        store_definition(typdef_table, record.name);
        skip_bytes(1u + record.name.length);
    } else {
        // An unnamed type keeps its pre-filled name.
        record.name = {};
        store_definition(typdef_table, prefilled_type_name(typdef_table.count));
        read_byte();
    }
    record.entry = typdef_table.count;
    record.leading = read_byte();
    record.leaves_at = cursor.pos;
    while (body_left()) {
        typdef_leaf& leaf = record.leaves.emplace_back();
        leaf.leaf = read_byte();
        leaf.operand = leaf_kinds[leaf.leaf].what;
        read_operand(leaf);
    }
}

namespace {

// The record's value, its room kept from one record to the next.
typdef_record decoded_typdef;

// Appends one leaf and its operand; a cut operand shows its label and
// "(cut off)".
void append_leaf(line_buffer& line, const typdef_leaf& leaf) {
    const leaf_kind& kind = leaf_kinds[leaf.leaf];
    if (kind.what == operand::not_a_leaf) {
        line += " Value ";
        append_hex2(line, leaf.leaf);
        return;
    }
    line += kind.text;
    if (kind.what == operand::none) return;
    if (kind.what == operand::type_index && !leaf.cut) {
        // The label goes with the type's name, and the line wraps before
        // them, as for any index reference.
        append_index_name(line, kind.label, typdef_table, static_cast<std::uint16_t>(leaf.value), false);
        return;
    }
    line += kind.label;
    if (leaf.cut) {
        line += "(cut off)";
        return;
    }
    switch (kind.what) {
    case operand::byte: append_hex2(line, static_cast<std::uint8_t>(leaf.value)); break;
    case operand::word: append_label_hex(line, {}, leaf.value, 4); break;
    case operand::triple: append_label_hex(line, {}, leaf.value, 6); break;
    case operand::dword: append_label_hex(line, {}, leaf.value, 8); break;
    case operand::name: append_name_text(line, leaf.name); break;
    default: break;
    }
}

// The name line, then the numbered line of leaves (not forced).
void show_typdef_record(const typdef_record& record) {
    line_buffer line(indent, ' ');
    if (record.named) {
        line += "Name ";
        append_name_text(line, record.name);
        write_line(line);
    }
    line.resize(indent);
    append_hex(line, record.entry - 1u, 2);
    line += ": ";
    for (const typdef_leaf& leaf : record.leaves) {
        append_leaf(line, leaf);
        if (leaf.leaf == leaf_repeat) {
            write_line(line);
            line.resize(indent);
        }
    }
    write_line(line);
}

}  // namespace

void handle_typdef(const record_context&) {
    typdef_record& r = decoded_typdef;
    read_typdef_record(r);
    if (r.table_full) check_table_room(typdef_table);
    if (observer_count != 0) {
        for (const typdef_leaf& leaf : r.leaves) {
            if (leaf.operand == operand::type_index && !leaf.cut) {
                const auto index = static_cast<std::uint16_t>(leaf.value);
                notify([&](record_observer& o) { o.on_index(typdef_table, index, zero_index::refused); });
            }
        }
        notify([&](record_observer& o) { o.on_typdef_record(r); });
    }
    // Nothing is forced: quiet mode builds no line.
    if (next_write_shown()) show_typdef_record(r);
    // The leaves once more, as a hex dump.
    return_to(r.leaves_at);
    dump_record_hex(0);
}

}  // namespace modpeek
