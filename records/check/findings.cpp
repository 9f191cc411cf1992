// The finding writer of --check, the module's structure (its header, its
// MODEND, the record types the format defines) and the index rule.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/check/check.hpp"
#include "records/check/module_state.hpp"
#include "records/module_bounds.hpp"
#include "records/observer.hpp"
#include "records/presentation.hpp"
#include "records/record_types.hpp"

namespace modpeek {

line_buffer pending_findings;

namespace {

// Those of the record's place in the module come first, up to
// `place_findings_end`; `field_findings` counts those after it, which
// drop_field_findings takes back.
std::size_t place_findings_end = 0;
std::uint32_t field_errors = 0;
std::uint32_t field_notes = 0;

// The weight of the finding being written, for end_finding.
severity current_weight = severity::error;

// Where the findings of a record outside any module go: nowhere.
line_buffer muted_findings;

// The record types of the format: those of the current format, the early
// Intel records it keeps as obsolete (RHEADR to DEBSYM, PEDATA, PIDATA,
// TYPDEF, LOCSYM and the Intel library records), VERNUM and VENDEXT. An odd
// type is defined only for the records with 32-bit fields.
constexpr std::array<bool, 256> make_defined_types() {
    std::array<bool, 256> defined{};
    constexpr std::uint8_t types[] = {
        0x6E, 0x70, 0x72, 0x74, 0x76, 0x78, 0x7A, 0x7C, 0x7E, 0x80, 0x82, 0x84, 0x86, 0x88, 0x8A, 0x8B,
        0x8C, 0x8E, 0x90, 0x91, 0x92, 0x94, 0x95, 0x96, 0x98, 0x99, 0x9A, 0x9C, 0x9D, 0xA0, 0xA1, 0xA2,
        0xA3, 0xA4, 0xA6, 0xA8, 0xAA, 0xB0, 0xB2, 0xB3, 0xB4, 0xB6, 0xB7, 0xB8, 0xBC, 0xC2, 0xC3, 0xC4,
        0xC5, 0xC6, 0xC8, 0xC9, 0xCA, 0xCC, 0xCE};
    for (std::uint8_t t : types) defined[t] = true;
    return defined;
}
constexpr std::array<bool, 256> defined_types = make_defined_types();

// Segment indexes from here on are Borland's own, not SEGDEF numbers.
constexpr std::uint16_t borland_segment_indexes = 0x4000;

using omf::is_module_header;

// Tells the observers of each pending finding: its line without the bell and
// stars before it and the full stop and newline after it.
void notify_findings() {
    constexpr std::string_view error_mark = "\a*** ";
    constexpr std::string_view note_mark = "*** Note: ";
    std::string_view rest = pending_findings.view();
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        const bool note = line.starts_with(note_mark);
        line.remove_prefix(note ? note_mark.size() : line.starts_with(error_mark) ? error_mark.size() : 0);
        if (line.ends_with('.')) line.remove_suffix(1);
        notify([&](record_observer& o) { o.on_check_finding(note, line); });
    }
}

// Writes the pending findings, forced, after the record's header line when
// quiet mode hid it.
void write_findings() {
    if (pending_findings.empty()) return;
    if (record_starts_wanted) notify_findings();
    show_record_header_once();
    write_forced(pending_findings);
    pending_findings.clear();
    place_findings_end = 0;
    field_errors = field_notes = 0;
}

void start_module() {
    check_module_state& m = module_check;
    m.open = true;
    m.ended = false;
    m.told_padding = false;
    m.told_after_end = false;
    m.outside = false;
    start_module_numbering();
    m.types = 0;
    m.data_seen = false;
    m.data_open = false;
    m.data_size = 0;
    m.data_iterated = false;
    m.content_runs.clear();
    m.coment_after_data = m.data_note_due = false;
    m.line_table_open = false;
    m.line_table_size = 0;
    m.comdat_symbols.clear();
    m.last_comdat_symbol = 0;
    m.publics.clear();
    m.local_publics.clear();
}

// A LINNUM's line-number table: the bytes after its base group and base
// segment indexes, which IBM's compilers follow with a FIXUPP of the segment
// address in the table's header.
void open_line_table() {
    check_module_state& m = module_check;
    image_pos at = cursor.pos;
    for (int k = 0; k < 2 && at < cursor.end; ++k) at += index_is_two_bytes(image_byte(at)) ? 2u : 1u;
    m.line_table_open = true;
    m.line_table_size = at < cursor.end ? static_cast<std::uint32_t>(cursor.end - at) : 0;
}

// True when the bytes of the record at `start`, up to the end of its body,
// are padding: a type byte of 00 or 1A (the DOS end-of-file mark) and zeros
// after it, as translators and copy programs leave after the last record to
// fill a block.
bool is_padding(image_pos start) {
    std::uint8_t type = image_byte(start);
    if (type != 0x00 && type != 0x1A) return false;
    for (image_pos at = start + 1; at < cursor.end + 1 && at < file_image.size(); ++at)
        if (image_byte(at) != 0) return false;
    return true;
}

// What an index names, by its table: the word that begins a sentence, the
// noun with its article, and the noun alone.
struct index_words {
    std::string_view field;
    std::string_view entry;
    std::string_view noun;
};

index_words words_for(const definition_table& table) {
    if (&table == &namdef) return {"Name", "an LNAMES name", "LNAMES name"};
    if (&table == &segdef_table) return {"Segment", "a segment", "segment"};
    if (&table == &grpdef_table) return {"Group", "a group", "group"};
    if (&table == &extdef_table) return {"External", "an external", "external"};
    if (&table == &typdef_table) return {"Type", "a TYPDEF type", "TYPDEF type"};
    if (&table == &block_table) return {"Block", "a block", "block"};
    return {"Overlay", "an overlay", "overlay"};
}

// The finding of an index past the `count` entries that the module has
// defined in its table, an error: "Segment index 0005 names no segment
// defined earlier in this module (3 so far)". Put together in one piece: a
// module that numbers its definitions on from the module before gives it at
// nearly every reference.
void index_past_module(const index_words& w, std::uint16_t index, std::uint16_t count) {
    if (module_check.outside) return;
    char text[128];  // the longest: 19 + 4 + 11 + 11 + 33 + 5 + 10 characters
    char* at = put_chars(text, "\a*** ");
    at = put_chars(at, w.field);
    at = put_chars(at, " index ");
    at = put_hex_digits(at, index, 4);
    at = put_chars(at, " names no ");
    at = put_chars(at, w.noun);
    at = put_chars(at, " defined earlier in this module (");
    char digits[5];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + count % 10);
        count = static_cast<std::uint16_t>(count / 10);
    } while (count != 0);
    while (n > 0) *at++ = digits[--n];
    at = put_chars(at, " so far).\n");
    pending_findings.append(text, static_cast<std::size_t>(at - text));
    ++error_count;
    ++field_errors;
}

}  // namespace

line_buffer& begin_finding(severity weight) {
    if (module_check.outside) {
        muted_findings.clear();
        return muted_findings;
    }
    current_weight = weight;
    pending_findings.append(weight == severity::error ? "\a*** " : "*** Note: ");
    return pending_findings;
}

void end_finding() {
    if (module_check.outside) return;
    pending_findings.append(".\n");
    if (current_weight == severity::error) {
        ++error_count;
        ++field_errors;
    } else {
        ++note_count;
        ++field_notes;
    }
}

void move_pending_findings(std::size_t to, std::size_t from) {
    if (to == from) return;
    const std::string_view text = pending_findings.view();
    const std::string moved(text.substr(from));
    const std::string passed(text.substr(to, from - to));
    pending_findings.resize(to);
    pending_findings.append(moved);
    pending_findings.append(passed);
}

void drop_field_findings() {
    pending_findings.resize(place_findings_end);
    error_count -= field_errors;
    note_count -= field_notes;
    field_errors = field_notes = 0;
}

std::uint16_t module_count(const definition_table& table) {
    if (&table == &typdef_table) return module_check.types;
    return static_cast<std::uint16_t>(table.count - table.module_start);
}

bool in_module(const definition_table& table, std::uint16_t index) {
    return index != 0 && index <= module_count(table);
}

void check_record_start(std::uint8_t type, std::string_view name, image_pos start) {
    checked_type = type;
    checked_name = name;
    checked_start = start;
    check_module_state& m = module_check;
    const std::uint32_t walker_found = walker_errors;
    walker_errors = 0;
    bool padding = false;
    if (is_module_header(type) && (!m.open || m.ended)) {
        // A header within a module (before its MODEND) names a source file
        // of the module, as include processing gives them: the format allows
        // it, and the module goes on.
        start_module();
    } else if (is_module_header(type) && !m.outside && omf::header_begins_module(start, file_image.size())) {
        // Unless the records of a new module follow it: then the module
        // before it lacks its MODEND, and a linker takes the two apart.
        begin_finding() << name
                        << " begins another module (the names or the MODEND of a new module follow it), but no "
                           "MODEND ended the module before it";
        end_finding();
        start_module();
    } else if (!m.open) {
        begin_finding() << "The module's first record is " << name << ", not THEADR or LHEADR";
        end_finding();
        start_module();
    } else if (m.ended) {
        // Padding is noted once; the first record after it (or after the
        // MODEND) that is not padding is an error, however much padding
        // came before it: a linker that reads on past the MODEND (the next
        // module of the file, as it takes it) meets it.
        padding = is_padding(start);
        m.outside = false;  // for its finding
        if (padding && !m.told_padding) {
            begin_finding(severity::note) << "Padding follows the module's MODEND (bytes of 00, or a 1A end-of-file "
                                             "mark): linkers stop reading a module at its MODEND";
            end_finding();
            m.told_padding = true;
        } else if (!padding && !m.told_after_end) {
            begin_finding() << name
                            << " follows the module's MODEND: only THEADR, LHEADR or the end of the file may follow it";
            end_finding();
            m.told_after_end = true;
        }
        m.outside = true;
    }
    // The walker's warnings about this record's length and checksum: errors,
    // but for padding, whose length word is no record's (a lone 1A at the
    // end of the file is cut off).
    if (!padding) error_count += walker_found;
    if (type == 0x89) {
        // NASM writes its debug comments in 32-bit code with the 32-bit bit
        // set; a COMENT has no field that bit could widen, and a linker that
        // reads the low bit of every type byte as that bit takes it as one.
        begin_finding(severity::note) << "Record type 89 is a COMENT with the 32-bit bit set, which the format does "
                                         "not define: NASM writes its debug comments so in 32-bit code";
        end_finding();
    } else if (!defined_types[type]) {
        line_buffer& f = begin_finding();
        f << "Record type ";
        append_hex2(f, type);
        f << " is not one the format defines";
        if ((type & 1) != 0 && defined_types[type - 1u]) f << ": " << name << " has no 32-bit form";
        end_finding();
    }
    switch (type & 0xFE) {
        case 0x8A: m.ended = true; break;   // MODEND, MODE32
        case 0x8E: ++m.types; break;        // TYPDEF
        case 0x88:                          // a COMENT between a data record and its FIXUPP
            m.coment_after_data = m.data_open;
            m.line_table_open = false;
            break;
        case 0x9C:                          // FIXUPP keeps the data record or line table open
            m.data_note_due = m.data_open && m.coment_after_data;
            break;
        case 0x9A:                          // GRPDEF: the group that it defines has no member yet
            m.data_open = false;
            m.line_table_open = false;
            m.coment_after_data = false;
            break;
        case 0x94:                          // LINNUM: a FIXUPP may fix up its table
            m.data_open = false;
            m.coment_after_data = false;
            open_line_table();
            break;
        default:
            m.data_open = false;
            m.line_table_open = false;
            m.coment_after_data = false;
            break;
    }
    m.told_no_data = false;
    place_findings_end = pending_findings.size();
    field_errors = field_notes = 0;
}

void check_record_end() { write_findings(); }

void check_module_end() {
    if (module_check.open && !module_check.ended) {
        begin_finding() << "The module ends without a MODEND";
        end_finding();
    }
    write_findings();
}

void check_end_of_file() {
    check_module_end();
    line_buffer line("*** Check: ");
    if (error_count == 0 && note_count == 0) {
        line << "no findings";
    } else {
        append_decimal(line, error_count);
        line << (error_count == 1 ? " error, " : " errors, ");
        append_decimal(line, note_count);
        line << (note_count == 1 ? " note" : " notes");
    }
    line << ".\n";
    write_forced(line);
}

int checked_status(int status) {
    if (error_count > 0 && status < status_findings) return status_findings;
    return status;
}

void reset_check_module() {
    pending_findings.clear();
    place_findings_end = 0;
    field_errors = field_notes = 0;
    walker_errors = 0;
    module_check = {};
    checked_type = 0;
    checked_name = {};
}

void reset_check_state() {
    check_mode = false;
    error_count = note_count = 0;
    reset_check_module();
}

void check_index_rule(const definition_table& table, std::uint16_t index, zero_index zero) {
    if (&table == &typdef_table) {
        // Type indexes name TYPDEF records only in a module that has them;
        // elsewhere they belong to the translator's debug information, which
        // the format leaves to it, and linkers do not look at them.
        if (index == 0 || module_check.types == 0) return;
    }
    if (index == 0) {
        if (zero == zero_index::allowed) return;
        index_words w = words_for(table);
        line_buffer& f = begin_finding(zero == zero_index::ignored_field ? severity::note : severity::error);
        f << w.field << " index 0 where the field must name " << w.entry;
        if (zero == zero_index::ignored_field) f << " (an empty one will do), though linkers ignore the field";
        end_finding();
        return;
    }
    std::uint16_t count = module_count(table);
    if (index <= count) return;
    index_words w = words_for(table);
    if (&table == &segdef_table && index >= borland_segment_indexes) {
        // Borland's compilers number segments of their own (the virtual
        // segments of their COMENT records) from 4000 on: their linkers
        // resolve them, and no SEGDEF gives them.
        line_buffer& f = begin_finding(severity::note);
        f << "Segment index ";
        append_hex(f, index, 4);
        f << " is of the form Borland's compilers give the segments of their own COMENT records (4000 and up), "
             "which no SEGDEF numbers";
        end_finding();
        return;
    }
    index_past_module(w, index, count);
}

}  // namespace modpeek
