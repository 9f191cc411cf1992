// COMENT: a comment's purge and list attributes and its class on a first line,
// then one decoded line for the classes known here (translator, library and
// option texts, import and export definitions, the link pass 2 marker and the
// dependency files of an assembler), and a hex dump of every byte not decoded.
// No line is forced: in quiet mode a COMENT shows nothing. The texts are read
// in place, and a COMENT always counts as read exactly, also when a field ran
// past the end of its body.
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/defs/tables.hpp"
#include "records/dump.hpp"
#include "records/handlers.hpp"
#include "records/observer.hpp"

namespace modpeek {

namespace {

constexpr std::uint8_t first_table_class = 0x80;
constexpr std::size_t class_slots = 0x70;  // classes 0x80 to 0xEF

// Texts of the comment classes from 0x80 on; empty slots are unknown classes.
constexpr std::array<std::string_view, class_slots> class_texts = [] {
    std::array<std::string_view, class_slots> t{};
    t[0x81 - first_table_class] = "Default library";
    t[0x9D - first_table_class] = "Compiler options";
    t[0x9E - first_table_class] = "DOSSEG";
    t[0x9F - first_table_class] = "Default library";
    t[0xA0 - first_table_class] = "OMF Extensions";
    t[0xA1 - first_table_class] = "Object module extensions present";
    t[0xA2 - first_table_class] = "Linker pass 2 marker";
    t[0xA3 - first_table_class] = "LIBMOD Name Record";
    t[0xA4 - first_table_class] = "EXESTR";
    t[0xA8 - first_table_class] = "WKEXT Record";
    t[0xDF - first_table_class] = "User comment";
    t[0xE2 - first_table_class] = "STRUCT definition";
    t[0xE3 - first_table_class] = "Type definition";
    t[0xE6 - first_table_class] = "Local definition";
    t[0xE8 - first_table_class] = "TASM Source file 1";
    t[0xE9 - first_table_class] = "TASM Dependency";
    t[0xEA - first_table_class] = "TASM parameters";
    return t;
}();

constexpr std::string_view unknown_class = "*** Unknown ***";

constexpr std::array<std::string_view, 12> month_names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr std::uint8_t translator = 0x00;
constexpr std::uint8_t default_library = 0x81;
constexpr std::uint8_t compiler_options = 0x9D;
constexpr std::uint8_t default_library_2 = 0x9F;
constexpr std::uint8_t omf_extensions = 0xA0;
constexpr std::uint8_t pass_2_marker = 0xA2;
constexpr std::uint8_t dependency = 0xE9;

constexpr std::uint8_t import_definition = 1;
constexpr std::uint8_t export_definition = 2;

std::string_view class_text(std::uint8_t comment_class) {
    if (comment_class < first_table_class) return unknown_class;
    std::size_t slot = comment_class - first_table_class;
    if (slot >= class_slots) return unknown_class;
    std::string_view text = class_texts[slot];
    return text.empty() ? unknown_class : text;
}

// Number of the bytes before the first zero byte among them.
std::size_t text_length(std::span<const std::uint8_t> bytes) {
    const void* nul = std::memchr(bytes.data(), 0, bytes.size());
    return nul == nullptr ? bytes.size()
                          : static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - bytes.data());
}

// Appends the body's bytes from the one after the count byte at the cursor to
// the end of the body, stopping at a zero byte; reads nothing. A body with no
// count byte left appends nothing.
void append_text_after_count(line_buffer& line) {
    std::span<const std::uint8_t> rest = body_rest();
    if (rest.size() < 2) return;
    std::span<const std::uint8_t> text = rest.subspan(1);
    append_file_text(line, text.data(), text_length(text));
}

// Appends the rest of the body as a text exactly as wide as the rest: the
// bytes up to the first zero byte, right-aligned, so that a zero byte inside
// leaves leading spaces. Reads nothing.
void append_text_field(line_buffer& line) {
    std::span<const std::uint8_t> rest = body_rest();
    if (rest.empty()) return;
    std::size_t shown = text_length(rest);
    line.append(rest.size() - shown, ' ');
    append_file_text(line, rest.data(), shown);
}

void append_import_definition(line_buffer& line) {
    std::uint8_t by_ordinal = read_byte();
    notify_public_at_cursor(public_kind::entered);
    append_name(line, "Internal name ");
    append_name(line, ", Module name ");
    if (by_ordinal != 0) {
        append_word_hex(line, ", Ordinal ");
    } else if (peek_byte() != 0) {
        append_name(line, ", Imported name ");
    } else {
        read_byte();
    }
}

void append_export_definition(line_buffer& line) {
    std::uint8_t flags = read_byte();
    append_name(line, "Exported name ");
    if (peek_byte() != 0) {
        append_name(line, ", Internal name ");
    } else {
        read_byte();
    }
    if (flags & 0x80) append_word_hex(line, ", Ordinal ");
    if (flags & 0x40) line += ", Resident name";
    if (flags & 0x20) line += ", No Data";
}

// A dependency file: packed DOS time and date, then the file's counted name,
// which stays unread so that the dump after the line shows it.
void append_dependency(line_buffer& line) {
    if (!body_left()) {
        line += "End file listing";
        return;
    }
    std::uint16_t time = read_word();
    std::uint16_t date = read_word();
    line += "File ";
    append_text_after_count(line);
    line += " from ";
    append_decimal(line, time >> 11, 2, '0');
    line += ':';
    append_decimal(line, (time >> 5) & 0x3F, 2, '0');
    line += ':';
    append_decimal(line, std::uint64_t{time & 0x1Fu} * 2, 2, '0');
    line += " on ";
    append_decimal(line, date & 0x1F, 2);
    line += ' ';
    unsigned month = (date >> 5) & 0x0F;
    if (month >= 1 && month <= 12) {
        line += month_names[month - 1];
    } else {
        // No such month: its number, in a field as wide as a month's name.
        line += '?';
        append_decimal(line, month, 2, '0');
    }
    line += ' ';
    append_decimal(line, (date >> 9) + 1980u, 4);
}

}  // namespace

void handle_coment(const record_context&) {
    line_buffer line(indent, ' ');
    std::uint8_t attributes = read_byte() & 0xC0;
    if (attributes == 0xC0) {
        line += "No purge, No list";
    } else if (attributes == 0x80) {
        line += "No purge";
    } else if (attributes == 0x40) {
        line += "No list";
    }
    std::uint8_t comment_class = append_byte_hex(line, attributes != 0 ? ", comment type " : "Comment type ");

    if (comment_class == translator) {
        line += " ==> Translator";
        write_line(line);
        line.resize(indent);
        append_text_after_count(line);
        write_line(line);
        settle_at_end();
        return;
    }
    line += " ==> ";
    line += class_text(comment_class);
    write_line(line);
    line.resize(indent);

    switch (comment_class) {
    case pass_2_marker:
        if (body_left() && peek_byte() <= 1) read_byte();
        break;
    case default_library:
    case compiler_options:
    case default_library_2:
        append_text_field(line);
        settle_at_end();
        break;
    case omf_extensions: {
        std::uint8_t subtype = read_byte();
        if (subtype == import_definition) {
            append_import_definition(line);
        } else if (subtype == export_definition) {
            append_export_definition(line);
        } else {
            dump_record_hex(0);
        }
        break;
    }
    case dependency:
        append_dependency(line);
        break;
    default:
        break;
    }

    if (line.size() > indent) write_line(line);
    if (body_left()) dump_record_hex(0);
    settle_at_end();
}

}  // namespace modpeek
