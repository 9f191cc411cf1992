// COMENT as a value: its attributes, its class and its text, and the parts
// that the classes known here give (translator and library texts, import and
// export definitions, the link pass 2 marker, an assembler's dependency
// file), read once by read_comment_record. The listing and the observers take
// them from the value.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "input/cursor.hpp"

namespace modpeek {

// How the listing reads a comment's class.
enum class comment_form : std::uint8_t {
    other,          // no part decoded: the text is shown in hex
    translator,     // class 00: the translator's name, after a count byte
    text_field,     // classes 81, 9D, 9F: a library or option text, the rest of the body
    pass_2_marker,  // class A2: one byte 0 or 1, if any
    import,         // class A0 subtype 1: an import definition
    exported,       // class A0 subtype 2: an export definition
    extension,      // class A0 of another subtype: shown in hex after the subtype
    dependency,     // class E9: a dependency file, or the end of their list
};

// An import definition: the name it is known by here, its module, and the
// ordinal or the name it is imported by.
struct import_value {
    std::uint8_t by_ordinal = 0;  // nonzero: imported by ordinal
    name_ref internal;            // the names cut at the end of the record's body
    name_ref module;
    std::uint16_t ordinal = 0;
    bool has_imported_name = false;  // by name, under a name other than the internal one
    name_ref imported;
};

// An export definition: its flags, its exported name and the internal name
// when that differs, and the ordinal when the flags give one.
struct export_value {
    std::uint8_t flags = 0;  // 80: ordinal given, 40: resident name, 20: no data
    name_ref exported;
    bool has_internal_name = false;
    name_ref internal;
    std::uint16_t ordinal = 0;
    bool has_ordinal() const { return (flags & 0x80) != 0; }
};

// A dependency file of an assembler: packed DOS time and date, and the
// file's counted name; or, with no fields, the end of the list.
struct dependency_value {
    bool end_of_list = false;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::span<const std::uint8_t> file;  // the name's characters before a zero byte, inside the body
};

// The comment class of the weak externals.
inline constexpr std::uint8_t weak_external_class = 0xA8;
// COMENT class A9: lazy externals, in the layout of the weak ones.
inline constexpr std::uint8_t lazy_external_class = 0xA9;

// A pair of a weak or lazy externals comment: the index of the weak external
// and that of its default resolution, both in the module's external numbering.
struct weak_external {
    std::uint16_t external = 0;
    std::uint16_t fallback = 0;
};

struct comment_record {
    std::uint8_t attributes = 0;  // bits 7-6 of the first byte: no purge (80), no list (40)
    std::uint8_t comment_class = 0;
    comment_form form = comment_form::other;
    // The comment's text: the body after the class byte.
    std::span<const std::uint8_t> text;
    // What the form decodes of it (the others hold what the last record of
    // their form left).
    std::span<const std::uint8_t> shown_text;  // translator: the name; text field: the text before a zero byte
    import_value import;
    export_value exported;
    dependency_value dependency;
    // Classes A8 and A9: the pairs, as far as the text holds whole ones (the
    // listing shows the text in hex); empty for the other classes. Its room
    // is kept from one record to the next.
    std::vector<weak_external> weak_externals;
};

// Reads the body at the cursor into `record`. The cursor is left at the
// bytes that the form does not decode, which the listing shows in hex (the
// whole rest for an extension of another subtype); for the translator and the
// text-field classes it stands at the end of the body.
void read_comment_record(comment_record& record);

}  // namespace modpeek
