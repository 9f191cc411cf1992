// TYPDEF: a type of the older OMF type scheme, as a list of leaves (one-byte
// codes, some with an operand). The type is numbered in the typdef table's
// sequence, which communals share; a named type replaces its pre-filled entry.
// The leaves are shown as words on one line, then once more as a hex dump.
// Nothing is forced: in quiet mode a TYPDEF shows nothing.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/defs/tables.hpp"
#include "records/dump.hpp"
#include "records/handlers.hpp"

namespace modpeek {

namespace {

// What follows a leaf byte, read by the matching appender.
enum class operand : std::uint8_t {
    none,        // no operand
    byte,        // append_byte_hex
    word,        // append_word_hex
    triple,      // append_triple_hex
    dword,       // append_dword_hex
    name,        // a counted name, append_name
    type_index,  // an OMF type index, append_index_ref into the typdef table
    not_a_leaf,  // no leaf: shown as " Value " and the byte in hex
};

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
    case operand::type_index: return (peek_byte() & 0x80) ? 2 : 1;
    default: return 0;
    }
}

// Appends one leaf and reads its operand. A leaf whose operand runs past the
// end of the body shows its text, its label and "(cut off)" in place of the
// operand, and takes the rest of the body, so that the leaf list ends there.
void append_leaf(line_buffer& line, std::uint8_t leaf) {
    const leaf_kind& kind = leaf_kinds[leaf];
    if (kind.what == operand::not_a_leaf) {
        line += " Value ";
        append_hex2(line, leaf);
        return;
    }
    line += kind.text;
    if (kind.what == operand::none) return;
    if (operand_width(kind.what) > body_rest().size()) {
        line += kind.label;
        line += "(cut off)";
        drop_rest();
        return;
    }
    switch (kind.what) {
    case operand::byte: append_byte_hex(line, kind.label); break;
    case operand::word: append_word_hex(line, kind.label); break;
    case operand::triple: append_triple_hex(line, kind.label); break;
    case operand::dword: append_dword_hex(line, kind.label); break;
    case operand::name: append_name(line, kind.label); break;
    case operand::type_index: append_index_ref(line, kind.label, typdef_table, false); break;
    default: break;
    }
}

}  // namespace

void handle_typdef(const record_context&) {
    line_buffer line(indent, ' ');
    check_table_room(typdef_table);
    if (peek_byte() != 0) {
        // The name as it lies in this record's body, never beyond it.
        store_definition(typdef_table, name_at_cursor(name_bound::body));
        append_name(line, "Name ");
        write_line(line);
    } else {
        // An unnamed type keeps its pre-filled name.
        store_definition(typdef_table, prefilled_type_name(typdef_table.count));
        read_byte();
    }
    line.resize(indent);
    append_hex(line, typdef_table.count - 1u, 2);
    line += ": ";

    read_byte();  // the leading byte, not shown
    const record_cursor leaves = cursor;
    while (body_left()) {
        std::uint8_t leaf = read_byte();
        append_leaf(line, leaf);
        if (leaf == leaf_repeat) {
            write_line(line);
            line.resize(indent);
        }
    }
    write_line(line);

    cursor = leaves;
    dump_record_hex(0);
}

}  // namespace modpeek
