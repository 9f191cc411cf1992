// COMENT: a comment's purge and list attributes and its class on a first line,
// then one decoded line for the classes known here (translator, library and
// option texts, import and export definitions, the link pass 2 marker and the
// dependency files of an assembler), and a hex dump of every byte not decoded.
// No line is forced: in quiet mode a COMENT shows nothing. The texts are read
// in place, and a COMENT always counts as read exactly, also when a field ran
// past the end of its body.
// The record is read into its value first (records/comments/comment_record.hpp);
// the observers hear it, and the listing renders it outside quiet mode.
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "input/cursor.hpp"
#include "records/comments/comment_record.hpp"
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
constexpr std::uint8_t dependency_files = 0xE9;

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
    if (bytes.empty()) return 0;  // an empty span may have no bytes to point at
    const void* nul = std::memchr(bytes.data(), 0, bytes.size());
    return nul == nullptr ? bytes.size()
                          : static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - bytes.data());
}

// The body's bytes from the one after the count byte at the cursor to the end
// of the body, up to a zero byte; reads nothing. Empty for a body with no
// count byte left.
std::span<const std::uint8_t> text_after_count() {
    std::span<const std::uint8_t> rest = body_rest();
    if (rest.size() < 2) return {};
    std::span<const std::uint8_t> text = rest.subspan(1);
    return text.first(text_length(text));
}

// Reads a counted name at the cursor, cut at the end of the body.
name_ref read_name() {
    const name_ref name = name_at_cursor(name_bound::body);
    skip_bytes(1u + name.length);
    return name;
}

void read_import_definition(import_value& import) {
    import.by_ordinal = read_byte();
    import.internal = read_name();
    import.module = read_name();
    import.ordinal = 0;
    import.has_imported_name = false;
    import.imported = {};
    if (import.by_ordinal != 0) {
        import.ordinal = read_word();
    } else if (peek_byte() != 0) {
        import.has_imported_name = true;
        import.imported = read_name();
    } else {
        read_byte();
    }
}

void read_export_definition(export_value& exported) {
    exported.flags = read_byte();
    exported.exported = read_name();
    exported.has_internal_name = peek_byte() != 0;
    if (exported.has_internal_name) {
        exported.internal = read_name();
    } else {
        exported.internal = {};
        read_byte();
    }
    exported.ordinal = exported.has_ordinal() ? read_word() : 0;
}

// A dependency file: packed DOS time and date, then the file's counted name,
// which stays unread so that the dump after the line shows it.
void read_dependency(dependency_value& dependency) {
    dependency.end_of_list = !body_left();
    if (dependency.end_of_list) {
        dependency.time = 0;
        dependency.date = 0;
        dependency.file = {};
        return;
    }
    dependency.time = read_word();
    dependency.date = read_word();
    dependency.file = text_after_count();
}

// The index pairs of a weak or lazy externals comment, as far as the text
// holds whole pairs: a lone index or a cut one at the end makes no pair.
void read_weak_externals(std::span<const std::uint8_t> text, std::vector<weak_external>& pairs) {
    std::size_t at = 0;
    weak_external pair;
    while (decode_index(text, at, pair.external) && decode_index(text, at, pair.fallback)) pairs.push_back(pair);
}

}  // namespace

void read_comment_record(comment_record& record) {
    record.attributes = read_byte() & 0xC0;
    record.comment_class = read_byte();
    record.text = body_rest();
    record.form = comment_form::other;
    record.weak_externals.clear();
    switch (record.comment_class) {
    case translator:
        record.form = comment_form::translator;
        record.shown_text = text_after_count();
        settle_at_end();
        break;
    case pass_2_marker:
        record.form = comment_form::pass_2_marker;
        if (body_left() && peek_byte() <= 1) read_byte();
        break;
    case default_library:
    case compiler_options:
    case default_library_2:
        record.form = comment_form::text_field;
        record.shown_text = record.text.first(text_length(record.text));
        settle_at_end();
        break;
    case omf_extensions: {
        const std::uint8_t subtype = read_byte();
        if (subtype == import_definition) {
            record.form = comment_form::import;
            read_import_definition(record.import);
        } else if (subtype == export_definition) {
            record.form = comment_form::exported;
            read_export_definition(record.exported);
        } else {
            record.form = comment_form::extension;
        }
        break;
    }
    case dependency_files:
        record.form = comment_form::dependency;
        read_dependency(record.dependency);
        break;
    case weak_external_class:
    case lazy_external_class:
        // Read from the text, the cursor left where it is for the dump.
        read_weak_externals(record.text, record.weak_externals);
        break;
    default:
        break;
    }
}

namespace {

// The record's value, of fixed size, reused from one record to the next.
comment_record decoded_comment;

void append_name_field(line_buffer& line, std::string_view label, name_ref name) {
    line += label;
    append_name_text(line, name);
}

void append_import_definition(line_buffer& line, const import_value& import) {
    append_name_field(line, "Internal name ", import.internal);
    append_name_field(line, ", Module name ", import.module);
    if (import.by_ordinal != 0) {
        append_label_hex(line, ", Ordinal ", import.ordinal, 4);
    } else if (import.has_imported_name) {
        append_name_field(line, ", Imported name ", import.imported);
    }
}

void append_export_definition(line_buffer& line, const export_value& exported) {
    append_name_field(line, "Exported name ", exported.exported);
    if (exported.has_internal_name) append_name_field(line, ", Internal name ", exported.internal);
    if (exported.has_ordinal()) append_label_hex(line, ", Ordinal ", exported.ordinal, 4);
    if (exported.flags & 0x40) line += ", Resident name";
    if (exported.flags & 0x20) line += ", No Data";
}

void append_dependency(line_buffer& line, const dependency_value& dependency) {
    if (dependency.end_of_list) {
        line += "End file listing";
        return;
    }
    const std::uint16_t time = dependency.time;
    const std::uint16_t date = dependency.date;
    line += "File ";
    if (!dependency.file.empty()) append_file_text(line, dependency.file.data(), dependency.file.size());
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

// The class line, then the line of what the form decodes (not forced).
void show_comment_record(const comment_record& record) {
    line_buffer line(indent, ' ');
    const std::uint8_t attributes = record.attributes;
    if (attributes == 0xC0) {
        line += "No purge, No list";
    } else if (attributes == 0x80) {
        line += "No purge";
    } else if (attributes == 0x40) {
        line += "No list";
    }
    line += attributes != 0 ? ", comment type " : "Comment type ";
    append_hex2(line, record.comment_class);
    line += " ==> ";
    line += record.form == comment_form::translator ? std::string_view("Translator") : class_text(record.comment_class);
    write_line(line);
    line.resize(indent);

    switch (record.form) {
    case comment_form::translator:
        // The translator's line, empty as it may be.
        if (!record.shown_text.empty()) append_file_text(line, record.shown_text.data(), record.shown_text.size());
        write_line(line);
        return;
    case comment_form::text_field:
        // As wide as the rest of the body: a zero byte inside leaves leading
        // spaces.
        line.append(record.text.size() - record.shown_text.size(), ' ');
        if (!record.shown_text.empty()) append_file_text(line, record.shown_text.data(), record.shown_text.size());
        break;
    case comment_form::import: append_import_definition(line, record.import); break;
    case comment_form::exported: append_export_definition(line, record.exported); break;
    case comment_form::dependency: append_dependency(line, record.dependency); break;
    default: break;
    }
    if (line.size() > indent) write_line(line);
}

}  // namespace

void handle_coment(const record_context&) {
    comment_record& r = decoded_comment;
    read_comment_record(r);
    if (observer_count != 0) {
        if (r.form == comment_form::import) notify_public(r.import.internal, public_kind::entered);
        notify([&](record_observer& o) { o.on_comment_record(r); });
    }
    // Nothing is forced: quiet mode builds no line.
    if (next_write_shown()) show_comment_record(r);
    // What the form does not decode, in hex: an extension of another subtype
    // is dumped even when nothing follows its subtype.
    if (r.form == comment_form::extension || body_left()) dump_record_hex(0);
    settle_at_end();
}

}  // namespace modpeek
