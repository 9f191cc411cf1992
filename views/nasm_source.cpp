// --disassemble --source. The view gathers a module's segments, groups,
// externals, publics, data and fix-ups from the records' values and, when
// the module is finished, writes it as NASM source:
//
//   - every byte as db (data lines of up to 16 bytes; in code, one line per
//     instruction with the instruction as a comment, since NASM may encode
//     an instruction's text otherwise: a register pair's direction, an
//     immediate's width), so that the bytes are the module's;
//   - every fix-up as dw or dd of a NASM expression over its field: the
//     target by name (a label of the module, made where no public stands,
//     or an external with its addend), its frame by `wrt` (a segment, a
//     group, the location's segment), a base as `seg` or a segment's or
//     group's name, a self-relative field as `EXPR - SIZE - $`;
//   - the bytes that no data record gives as resb, labels inside an
//     instruction or a fix-up's field as `NAME equ $+K`.
//
// What NASM's obj format cannot write (a byte fix-up, a far pointer in one
// fix-up, a frame by an external or number, LEXTDEF, COMDAT, a segment name
// that is no NASM identifier, ...) is written as near as it allows after a
// comment line "; not NASM: WHAT", and counted; a module with any ends with a
// line that says its source is not equivalent, and the run with status 6.
#include "views/nasm_source.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output/format.hpp"
#include "library/extract.hpp"
#include "output/line_buffer.hpp"
#include "output/writer.hpp"
#include "records/comments/comment_record.hpp"
#include "records/context.hpp"
#include "records/data/comdat_record.hpp"
#include "records/data/data_state.hpp"
#include "records/data/fixup.hpp"
#include "records/data/iterated.hpp"
#include "records/data/location_types.hpp"
#include "records/defs/externals.hpp"
#include "records/defs/tables.hpp"
#include "records/publics/public_record.hpp"
#include "views/disassembly.hpp"
#include "views/view_text.hpp"
#include "views/x86_decoder.hpp"

namespace modpeek {

namespace {

// The most bytes that iterated data is expanded to, for each byte of the
// file: a db line holds some 6 output bytes per byte, within the output's
// bound of 1024 per input byte.
constexpr std::uint64_t most_expanded_per_byte = 16;

constexpr std::size_t longest_instruction = 15;

// The bytes of a file's segments held in memory besides those: a data record
// at a high offset holds the bytes below it (a gap, resb).
constexpr std::uint64_t most_held_bytes = 64u << 20u;

// Whether any module of the run held what NASM cannot write; whether a
// file of --output was not written.
bool any_not_equivalent = false;
bool any_not_written = false;
// The files of --output written in this run, in lower case.
std::set<std::string> taken_files;

std::string text_of(name_ref name) {
    if (name.bytes == nullptr) return {};
    return {reinterpret_cast<const char*>(name.bytes + 1), name.shown};
}

name_ref module_entry(const definition_table& table, std::uint16_t index) {
    if (index == 0 || std::size_t{table.module_start} + index - 1u >= table.count) return {};
    return table.entries[std::size_t{table.module_start} + index - 1u];
}

const segment_value* module_segment(std::uint16_t index) {
    if (index == 0 || std::size_t{segdef_table.module_start} + index - 1u >= segdef_table.count) return nullptr;
    return &segments[module_segment_slot(index)];
}

bool identifier_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '#' || c == '@' || c == '~' || c == '.' || c == '?';
}

// Whether NASM reads `text` as one identifier: it begins with a letter, _, ?
// or @ (not a dot, which makes a local label, nor a digit) and holds only
// the characters of NASM's names.
bool nasm_identifier(std::string_view text) {
    if (text.empty()) return false;
    const char c = text.front();
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '?' || c == '@')) return false;
    return std::all_of(text.begin(), text.end(), identifier_char);
}

// A name as NASM's identifier: a character that names cannot hold as _.
std::string sanitized(std::string_view text) {
    std::string s;
    for (const char c : text) s.push_back(identifier_char(c) ? c : '_');
    if (s.empty() || !nasm_identifier(s)) s.insert(0, "_");
    return s;
}

// A name for a comment line: the characters outside printable ASCII as ?.
std::string printable(std::string_view text) {
    std::string s;
    for (const char c : text) s.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    return s;
}

std::string hex_number(std::uint64_t value) {
    line_buffer text;
    text += "0x";
    int digits = 1;
    while (digits < 16 && (value >> (4 * digits)) != 0) ++digits;
    append_hex(text, value, digits);
    return std::string(text.view());
}

bool ends_with_code(std::string_view name) {
    if (name.size() < 4) return false;
    const std::string_view tail = name.substr(name.size() - 4);
    const char* code = "CODE";
    for (std::size_t k = 0; k < 4; ++k) {
        const char c = tail[k];
        if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != code[k]) return false;
    }
    return true;
}

struct source_fixup {
    std::uint64_t place = 0;
    resolved_fixup value;
    bool self_relative = false;
    bool record_32bit = false;  // from a FIXUPP32
};

// A segment's bytes (those the records give flagged in `given`), its
// fix-ups and its labels.
struct source_segment {
    std::vector<std::uint8_t> bytes;
    std::vector<bool> given;
    std::vector<source_fixup> fixups;
    std::map<std::uint64_t, std::vector<std::string>> labels;  // by offset: the publics, then made names
};

struct source_external {
    std::string name;
    external_form form = external_form::extdef;
    bool local = false;
    bool communal = false;
    std::uint8_t data_type = 0;
    std::uint32_t elements = 0;
    std::uint32_t length = 0;
};

struct source_public {
    std::string name;
    std::uint16_t group = 0;
    std::uint16_t segment = 0;
    std::uint64_t offset = 0;
    bool local = false;
};

struct source_group {
    std::string name;
    std::vector<std::uint16_t> segments;
    bool other_components = false;
};

class nasm_source final : public view {
public:
    void begin_run() override {
        any_not_equivalent = false;
        any_not_written = false;
        taken_files.clear();
    }
    void begin_file(const view_place_value&) override {
        budget_of = nullptr;
        budget = room = 0;
    }
    void end_file(const view_place_value&) override { budget_of = nullptr; }
    void on_module_begin(const module_place&) override { reset(); }
    void on_module_finish(const module_place&) override {
        write_module();
        reset();
    }
    void on_enumerated_data(const data_record& data) override;
    void on_iterated_data(const data_record& record, const iterated_data& data) override;
    void on_comdat_header(const comdat_header& header) override {
        problem_notes.push_back("COMDAT " + printable(text_of(module_entry(namdef, header.public_name))) +
                                " is not written: NASM writes no COMDAT");
        fixup_segment = nullptr;
        comdat_data = true;
    }
    void on_fixup(const fixup_subrecord& fixup) override;
    void on_public_record(const public_record& record) override;
    void on_external_record(const external_record& record) override;
    void on_grpdef_record(const grpdef_record& record) override;
    void on_comment_record(const comment_record& record) override;
    void on_start_address(const fix_data_value& fix) override {
        has_start = true;
        if (fix.target_by_thread() || !fix.has_target || (fix.target_method() & 3u) != 0 ||
            fix.target_datum > 0xFFFFu || fix.frame_by_thread()) {
            start_ok = false;
            return;
        }
        start_ok = true;
        start_segment = static_cast<std::uint16_t>(fix.target_datum);
        start_offset = fix.displacement;
        // The frame as NASM's ..start gives it: the segment's group, else
        // the segment (F4 and F5 name the segment itself here).
        start_frame_group = 0;
        start_frame_other = false;
        if (fix.frame() == 1) {
            start_frame_group = fix.frame_datum;
        } else if (fix.frame() == 0) {
            start_frame_other = fix.frame_datum != fix.target_datum;
        } else if (fix.frame() != 4 && fix.frame() != 5) {
            start_frame_other = true;
        }
    }

private:
    void reset() {
        segs.clear();
        externals.clear();
        publics.clear();
        group_list.clear();
        problem_notes.clear();
        definition_lines.clear();
        fixup_segment = nullptr;
        comdat_data = false;
        has_start = false;
        start_ok = false;
        start_segment = 0;
        start_offset = 0;
        start_frame_group = 0;
        start_frame_other = false;
    }
    source_segment* data_segment(std::uint16_t index, std::uint64_t offset, std::uint64_t size);
    void write_module();
    void write_source_file(const std::string& text);

    std::map<std::uint16_t, source_segment> segs;
    std::vector<source_external> externals;
    std::vector<source_public> publics;
    std::vector<source_group> group_list;
    // What the module holds that NASM cannot write and that no line of the
    // source stands for: comment lines at its start.
    std::vector<std::string> problem_notes;
    // The imports and exports as NASM's directives.
    std::vector<std::string> definition_lines;
    source_segment* fixup_segment = nullptr;
    bool fixups_iterated = false;
    bool comdat_data = false;
    bool has_start = false;
    bool start_ok = false;
    std::uint16_t start_segment = 0;
    std::uint64_t start_offset = 0;
    std::uint16_t start_frame_group = 0;
    bool start_frame_other = false;
    // The bytes that iterated data may still expand to in the file (the
    // output's bound), and the room that the module's segments' bytes may
    // still take in memory (bytes at a high offset hold the ones below as a
    // gap); both set at the file's first data record.
    std::uint64_t budget = 0;
    std::uint64_t room = 0;
    const std::uint8_t* budget_of = nullptr;
    void set_budget() {
        if (budget_of == file_image.data()) return;
        budget_of = file_image.data();
        budget = most_expanded_per_byte * file_image.size();
        room = budget + most_held_bytes;
    }
};

// The segment that a data record of `size` bytes at `offset` fills, with
// room for them; nullptr (and a note) where the segment is not the module's,
// or the bytes run past its length or past the room for the file's bytes.
source_segment* nasm_source::data_segment(std::uint16_t index, std::uint64_t offset, std::uint64_t size) {
    set_budget();
    const segment_value* v = module_segment(index);
    if (v == nullptr) {
        problem_notes.push_back("data for segment #" + std::to_string(index) + ", which no SEGDEF defines");
        return nullptr;
    }
    if (offset + size > v->length()) {
        problem_notes.push_back("data at " + hex_number(offset) + " of segment " +
                                printable(text_of(module_entry(segdef_table, index))) +
                                " runs past its length: not written");
        return nullptr;
    }
    source_segment& s = segs[index];
    if (s.bytes.size() < offset + size && offset + size - s.bytes.size() > room) {
        problem_notes.push_back("data at " + hex_number(offset) + " of segment " +
                                printable(text_of(module_entry(segdef_table, index))) +
                                " lies past the room this view gives a file's bytes: not written");
        return nullptr;
    }
    if (s.bytes.size() < offset + size) {
        room -= offset + size - s.bytes.size();
        s.bytes.resize(offset + size);
        s.given.resize(offset + size);
    }
    return &s;
}

void nasm_source::on_enumerated_data(const data_record& data) {
    comdat_data = false;
    fixups_iterated = false;
    fixup_segment = data_segment(data.segment, data.offset, data.bytes.size());
    if (fixup_segment == nullptr) return;
    std::copy(data.bytes.begin(), data.bytes.end(), fixup_segment->bytes.begin() + data.offset);
    std::fill_n(fixup_segment->given.begin() + data.offset, data.bytes.size(), true);
}

void nasm_source::on_iterated_data(const data_record& record, const iterated_data& data) {
    comdat_data = false;
    fixups_iterated = true;
    fixup_segment = nullptr;
    const segment_value* v = module_segment(record.segment);
    const std::uint64_t length = v != nullptr ? v->length() : 0;
    std::vector<std::uint8_t> bytes;
    bool cut = false;
    set_budget();
    const std::uint64_t space = length > record.offset ? length - record.offset : 0;
    expand_iterated_data(data, bytes, std::min(space, budget), cut);
    budget -= bytes.size();
    if (cut) {
        problem_notes.push_back("the iterated data at " + hex_number(record.offset) +
                                " expands past the segment's length or the output's bound: cut");
    }
    fixup_segment = data_segment(record.segment, record.offset, bytes.size());
    if (fixup_segment == nullptr) return;
    std::copy(bytes.begin(), bytes.end(), fixup_segment->bytes.begin() + record.offset);
    std::fill_n(fixup_segment->given.begin() + record.offset, bytes.size(), true);
}

void nasm_source::on_fixup(const fixup_subrecord& fixup) {
    const resolved_fixup r = resolve_fixup(fixup, module_fixups.threads, module_fixups.data_segment,
                                           module_fixups.data_offset, record_is_32bit);
    if (comdat_data) return;  // the COMDAT is noted as not written
    if (fixup_segment == nullptr) {
        problem_notes.push_back("a fix-up of data that is not written");
        return;
    }
    if (fixups_iterated) {
        problem_notes.push_back("a fix-up of the iterated data at " + hex_number(module_fixups.data_offset) +
                                " applies to each repeat: not written");
        return;
    }
    source_fixup& f = fixup_segment->fixups.emplace_back();
    f.place = r.place_in_segment;
    f.value = r;
    // The location field has four bits in both forms of the record.
    f.value.location_type = fixup.linker_location_type();
    f.value.location_size = location_sizes[f.value.location_type];
    f.self_relative = !fixup.segment_relative();
    f.record_32bit = record_is_32bit;
}

void nasm_source::on_public_record(const public_record& record) {
    for (const public_value& p : record.publics) {
        if (record.base.segment == 0) {
            problem_notes.push_back("the absolute public " + printable(text_of(p.name)) + " is not written");
            continue;
        }
        publics.push_back({text_of(p.name), record.base.group, record.base.segment, p.offset, record.local});
    }
}

void nasm_source::on_external_record(const external_record& record) {
    for (const external_value& e : record.externals) {
        if (!e.complete) continue;
        source_external x;
        x.name = text_of(e.name);
        x.form = record.form;
        x.local = record.local;
        x.communal = record.form == external_form::comdef;
        x.data_type = e.data_type;
        x.elements = e.elements;
        x.length = e.length;
        externals.push_back(std::move(x));
    }
}

void nasm_source::on_grpdef_record(const grpdef_record& record) {
    source_group& g = group_list.emplace_back();
    g.name = text_of(module_entry(namdef, record.name));
    for (const group_component& c : record.components) {
        if (c.descriptor == 0xFF) {
            g.segments.push_back(c.index);
        } else {
            g.other_components = true;
        }
    }
}

// A word of NASM's import and export directives, which take their names as
// they stand: empty where NASM would not read it as one.
std::string directive_word(name_ref name) {
    std::string text = text_of(name);
    if (text.empty() || !std::all_of(text.begin(), text.end(), identifier_char)) return {};
    return text;
}

// An import or an export as NASM's directive (import INTERNAL MODULE
// [ENTRY]; export INTERNAL EXPORTED [ORDINAL] [resident] [nodata]
// [parm=N]), or a note of what NASM cannot write, beginning "; ".
std::string definition_line(const comment_record& record) {
    if (record.form == comment_form::import) {
        const import_value& i = record.import;
        const std::string internal = directive_word(i.internal);
        const std::string module = directive_word(i.module);
        if (i.by_ordinal != 0) return "; the import of " + printable(text_of(i.internal)) + " by ordinal";
        const std::string entry = i.has_imported_name ? directive_word(i.imported) : internal;
        if (internal.empty() || module.empty() || entry.empty())
            return "; the import " + printable(text_of(i.internal)) + ", whose names NASM does not read as words";
        return "        import " + internal + " " + module + (i.has_imported_name ? " " + entry : std::string());
    }
    const export_value& e = record.exported;
    const std::string exported = directive_word(e.exported);
    const std::string internal = e.has_internal_name ? directive_word(e.internal) : exported;
    if (exported.empty() || internal.empty())
        return "; the export " + printable(text_of(e.exported)) + ", whose names NASM does not read as words";
    std::string text = "        export " + internal + " " + exported;
    if (e.has_ordinal()) text += " " + std::to_string(e.ordinal);
    if ((e.flags & 0x40) != 0) text += " resident";
    if ((e.flags & 0x20) != 0) text += " nodata";
    if ((e.flags & 0x1F) != 0) text += " parm=" + std::to_string(e.flags & 0x1F);
    return text;
}

// The comments that a linker reads and NASM does not write.
void nasm_source::on_comment_record(const comment_record& record) {
    switch (record.comment_class) {
        case 0x81:
        case 0x9F:
            problem_notes.push_back(
                "the default library " +
                printable(std::string_view(reinterpret_cast<const char*>(record.shown_text.data()),
                                           record.shown_text.size())) +
                " (comment class " + hex_number(record.comment_class) + ") is not written");
            return;
        case 0xA0:
            if (record.form == comment_form::import || record.form == comment_form::exported) {
                definition_lines.push_back(definition_line(record));
                return;
            }
            [[fallthrough]];
        case 0x9E:
        case 0xA4:
        case 0xA7:
        case 0xA8:
        case 0xA9:
            problem_notes.push_back("a comment of class " + hex_number(record.comment_class) +
                                    ", which linkers read, is not written");
            return;
        default:
            return;
    }
}

// One module's writing.
class module_writer {
public:
    module_writer(std::map<std::uint16_t, source_segment>& segs, std::vector<std::string>& notes, std::string* sink)
        : segs_(segs), notes_(notes), sink_(sink) {}
    void write(const std::vector<source_external>& externals, const std::vector<source_public>& publics,
               const std::vector<source_group>& groups, bool has_start, bool start_ok, std::uint16_t start_segment,
               std::uint64_t start_offset);

private:
    // A source line, and a construct that NASM cannot write before it.
    void line(std::string_view text) {
        if (sink_ != nullptr) {
            *sink_ += text;
            *sink_ += '\n';
            return;
        }
        line_buffer l;
        l += text;
        l += '\n';
        write_view_line(l.view());
    }
    // In a debug segment (class DEBTYP or DEBSYM), which a link does not
    // read and --compare leaves out, such a line does not count.
    void not_nasm(std::string_view what) {
        if (debug_segment_) {
            line("; not NASM (in a debug segment, which does not count): " + std::string(what));
            return;
        }
        ++problems_;
        line("; not NASM: " + std::string(what));
    }
    // A segment's name in the segment directive, which takes it as it
    // stands ($$TYPES too); in an expression it must be an identifier.
    static bool segment_directive_name(std::string_view name) {
        return nasm_identifier(name) || (name.size() > 1 && name.front() == '$' &&
                                         std::all_of(name.begin(), name.end(), identifier_char));
    }
    std::string segment_name(std::uint16_t index) {
        const std::string name = text_of(module_entry(segdef_table, index));
        return segment_directive_name(name) ? name : sanitized(name);
    }
    std::string segment_reference(std::uint16_t index, std::string& problem) {
        const std::string name = text_of(module_entry(segdef_table, index));
        if (!nasm_identifier(name) && problem.empty())
            problem = "a reference to the segment " + printable(name) + ", whose name is no NASM identifier";
        return segment_name(index);
    }
    std::string group_name(std::uint16_t index) {
        const std::string name = text_of(module_entry(grpdef_table, index));
        return nasm_identifier(name) ? name : sanitized(name);
    }
    std::string symbol(std::string_view name) { return nasm_identifier(name) ? "$" + std::string(name) : sanitized(name); }
    std::string made_name(std::uint16_t segment, std::uint64_t offset);
    std::string label_at(std::uint16_t segment, std::uint64_t offset);
    void add_target_labels();
    void write_segment(std::uint16_t index);
    void emit_labels_inside(source_segment& s, std::uint64_t from, std::uint64_t to);
    // The lines of a fix-up at the front of [pos, end): returns the bytes it
    // covers (0: none, the fix-up is skipped).
    std::uint64_t fixup_item(std::uint16_t index, source_segment& s, const source_fixup& f, std::uint64_t given_end,
                             std::string_view comment);
    std::string offset_expression(std::uint16_t index, const source_fixup& f, unsigned width, std::uint64_t contents,
                                  std::string& problem);
    std::string base_expression(const source_fixup& f, std::string& problem);
    std::string comment_target(std::uint16_t index, const source_segment& s, const source_fixup& f);
    std::string db_text(std::span<const std::uint8_t> bytes, bool strings);

    std::map<std::uint16_t, source_segment>& segs_;
    std::vector<std::string>& notes_;
    std::string* sink_;  // --output: the file's text; else standard output
    unsigned problems_ = 0;
    bool debug_segment_ = false;
    std::uint16_t start_segment_ = 0;
    std::uint64_t start_offset_ = 0;
    bool start_ = false;
    std::map<std::uint64_t, std::vector<std::string>>::iterator next_label_;
    std::map<std::uint64_t, std::vector<std::string>>::iterator labels_end_;

    std::uint16_t start_frame_group_ = 0;
    bool start_frame_other_ = false;
    const std::vector<std::string>* definitions_ = nullptr;
    // Each segment's group as NASM gives it (its first GRPDEF, or FLAT for
    // a use32 segment of a module whose FLAT group has no members), by the
    // module's indexes; whether a segment is written `flat`.
    std::map<std::uint16_t, std::uint16_t> group_of_;
    std::map<std::uint16_t, bool> flat_;

public:
    unsigned problems() const { return problems_; }
    void definitions(const std::vector<std::string>& lines) { definitions_ = &lines; }
    void start_frame(std::uint16_t group, bool other) {
        start_frame_group_ = group;
        start_frame_other_ = other;
    }
};

std::string module_writer::made_name(std::uint16_t segment, std::uint64_t offset) {
    const segment_value* v = module_segment(segment);
    const int digits = v != nullptr && (v->use32() || v->length() > 0x10000) ? 8 : 4;
    line_buffer text;
    text += 'L';
    text += sanitized(text_of(module_entry(segdef_table, segment)));
    text += '_';
    append_hex(text, offset, offset >> 32 ? 9 : digits);
    return std::string(text.view());
}

// The label at a place of a segment: the first public there, else the name
// made for the place (added to the segment's labels).
std::string module_writer::label_at(std::uint16_t segment, std::uint64_t offset) {
    std::vector<std::string>& names = segs_[segment].labels[offset];
    if (names.empty()) names.push_back(made_name(segment, offset));
    return names.front();
}

// The labels that the fix-ups' expressions name: each offset fix-up's
// target place in a segment of the module (its displacement plus the
// field's contents), or the segment's start when the place lies past it.
void module_writer::add_target_labels() {
    for (auto& [index, s] : segs_) {
        for (const source_fixup& f : s.fixups) {
            const resolved_fixup& r = f.value;
            if (r.target_method < 0 || (r.target_method & 3) != 0 || r.target_datum > 0xFFFFu) continue;
            const unsigned type = r.location_type;
            if (type != 1 && type != 3 && type != 5 && type != 9 && type != 11 && type != 13) continue;
            const auto target = static_cast<std::uint16_t>(r.target_datum);
            const segment_value* v = module_segment(target);
            if (v == nullptr) continue;
            const unsigned size = type == 3 || type == 11 ? r.location_size - 2 : r.location_size;
            std::uint64_t contents = 0;
            for (unsigned k = 0; k < size && f.place + k < s.bytes.size(); ++k)
                contents |= std::uint64_t{s.bytes[f.place + k]} << (8 * k);
            const std::uint64_t total = (std::uint64_t{r.displacement} + contents) & (size == 2 ? 0xFFFFu : 0xFFFFFFFFu);
            label_at(target, total <= v->length() ? total : 0);
        }
    }
}

std::string signed_addend(std::uint64_t total, unsigned width) {
    if (total == 0) return {};
    const std::uint64_t top = std::uint64_t{1} << (8 * width);
    if ((total & (top >> 1)) != 0) return " - " + hex_number(top - total);
    return " + " + hex_number(total);
}

std::string module_writer::offset_expression(std::uint16_t index, const source_fixup& f, unsigned width,
                                             std::uint64_t contents, std::string& problem) {
    const resolved_fixup& r = f.value;
    const std::uint64_t mask = width >= 4 ? 0xFFFFFFFFu : 0xFFFFu;
    const std::uint64_t total = (std::uint64_t{r.displacement} + contents) & mask;
    const int method = r.target_method < 0 ? -1 : r.target_method & 3;
    std::string text;
    std::string own_frame;
    if (method == 0) {
        const auto target = static_cast<std::uint16_t>(r.target_datum);
        const segment_value* v = module_segment(target);
        if (v == nullptr) {
            problem = "a fix-up to segment #" + std::to_string(target) + ", which no SEGDEF defines";
            return {};
        }
        if (total <= v->length()) {
            text = label_at(target, total);
        } else {
            text = label_at(target, 0) + " + " + hex_number(total);
        }
        own_frame = segment_reference(target, problem);
        if (!problem.empty()) return {};
        if (f.self_relative && target == index) {
            problem = "a self-relative fix-up to its own segment, which NASM resolves without one";
            return {};
        }
    } else if (method == 2) {
        const name_ref name = module_entry(extdef_table, static_cast<std::uint16_t>(r.target_datum));
        if (name.bytes == nullptr) {
            problem = "a fix-up to external #" + std::to_string(r.target_datum) + ", which the module does not declare";
            return {};
        }
        text = symbol(text_of(name)) + signed_addend(total, width);
    } else if (method == 1) {
        problem = "an offset from group " + printable(group_name(static_cast<std::uint16_t>(r.target_datum))) +
                  "'s own start (target method T1)";
        return {};
    } else {
        problem = "a fix-up to a frame number or an undefined thread";
        return {};
    }
    std::string frame;
    switch (r.frame_method) {
        case 0:
            if (module_segment(r.frame_datum) == nullptr) {
                problem = "a frame by an undefined segment";
                return {};
            }
            frame = segment_reference(r.frame_datum, problem);
            break;
        case 1:
            if (module_entry(grpdef_table, r.frame_datum).bytes == nullptr) {
                problem = "a frame by an undefined group";
                return {};
            }
            frame = group_name(r.frame_datum);
            break;
        case 4:
            frame = segment_reference(index, problem);
            break;
        case 5:
            frame = own_frame;
            break;
        default:
            problem = "a frame (method F" + std::to_string(r.frame_method) + ") that NASM has no syntax for";
            return {};
    }
    // An absolute segment is no frame for NASM's wrt: one that is the
    // target's own is left to NASM, which gives it.
    const bool absolute_frame =
        (r.frame_method == 0 && module_segment(r.frame_datum)->alignment() == 0) ||
        ((r.frame_method == 4 || (r.frame_method == 5 && method == 0)) &&
         module_segment(r.frame_method == 4 ? index : static_cast<std::uint16_t>(r.target_datum))->alignment() == 0);
    if (absolute_frame) {
        if (method != 0 || (r.frame_method == 0 && r.frame_datum != r.target_datum) ||
            (r.frame_method == 4 && index != r.target_datum)) {
            problem = "a frame by an absolute segment, which NASM's wrt cannot name";
            return {};
        }
        frame.clear();
    }
    if (f.self_relative) text += " - " + hex_number(width) + " - $";
    if (!frame.empty()) text += " wrt " + frame;
    return text;
}

// A fix-up's target as an instruction's comment names it: its expression
// without the frame and the self-relative terms; empty where NASM cannot
// write it, or where the bytes are not all given.
std::string module_writer::comment_target(std::uint16_t index, const source_segment& s, const source_fixup& f) {
    const unsigned type = f.value.location_type;
    const unsigned size = f.value.location_size;
    if (size == 0 || f.place + size > s.bytes.size()) return {};
    std::uint64_t contents = 0;
    const unsigned width = type == 3 || type == 11 ? size - 2 : size;
    for (unsigned k = 0; k < width; ++k) contents |= std::uint64_t{s.bytes[f.place + k]} << (8 * k);
    std::string problem;
    std::string text;
    if (type == 2) {
        text = base_expression(f, problem);
    } else if (type == 1 || type == 3 || type == 5 || type == 9 || type == 11 || type == 13) {
        source_fixup plain = f;
        plain.self_relative = false;
        plain.value.frame_method = 5;
        text = offset_expression(index, plain, width, contents, problem);
        const std::size_t wrt = text.find(" wrt ");
        if (wrt != std::string::npos) text.resize(wrt);
    }
    return problem.empty() ? text : std::string();
}

std::string module_writer::base_expression(const source_fixup& f, std::string& problem) {
    const resolved_fixup& r = f.value;
    const int method = r.target_method < 0 ? -1 : r.target_method & 3;
    if (r.displacement != 0) problem = "a base with a displacement";
    switch (method) {
        case 0:
            if (module_segment(static_cast<std::uint16_t>(r.target_datum)) == nullptr) break;
            return segment_reference(static_cast<std::uint16_t>(r.target_datum), problem);
        case 1:
            if (module_entry(grpdef_table, static_cast<std::uint16_t>(r.target_datum)).bytes == nullptr) break;
            return group_name(static_cast<std::uint16_t>(r.target_datum));
        case 2: {
            const name_ref name = module_entry(extdef_table, static_cast<std::uint16_t>(r.target_datum));
            if (name.bytes == nullptr) break;
            return "seg " + symbol(text_of(name));
        }
        default:
            break;
    }
    problem = "a base of a frame number or of a target the module does not define";
    return {};
}

// db of bytes: in data, runs of three or more printable characters as a
// quoted string; the rest in hex.
std::string module_writer::db_text(std::span<const std::uint8_t> bytes, bool strings) {
    line_buffer text("        ");
    append_db(text, bytes, strings, false);
    return std::string(text.view());
}

// The labels of the places after `from` and before `to`, which lie inside
// the line that follows: NAME equ $+K.
void module_writer::emit_labels_inside(source_segment&, std::uint64_t from, std::uint64_t to) {
    while (next_label_ != labels_end_ && next_label_->first < to) {
        if (next_label_->first > from) {
            for (const std::string& name : next_label_->second)
                line(name + " equ $ + " + hex_number(next_label_->first - from));
        }
        ++next_label_;
    }
}

std::uint64_t module_writer::fixup_item(std::uint16_t index, source_segment& s, const source_fixup& f,
                                        std::uint64_t given_end, std::string_view comment) {
    const unsigned type = f.value.location_type;
    const unsigned size = f.value.location_size;
    if (size == 0) {
        not_nasm("a fix-up of location kind " + std::to_string(type) + ", which NASM cannot emit: dropped");
        return 0;
    }
    if (f.place + size > given_end) {
        not_nasm("a fix-up at " + hex_number(f.place) + " runs past the bytes that the records give: dropped");
        return 0;
    }
    // NASM writes a use32 segment's fix-ups in FIXUPP32 and a use16 one's
    // in FIXUPP, and the two forms read a 32-bit location kind otherwise
    // (three bits of the field in FIXUPP): one in the other form stands.
    if (type >= 8 && f.record_32bit != module_segment(index)->use32()) {
        not_nasm(std::string("a 32-bit location kind in a ") + (f.record_32bit ? "FIXUPP32" : "16-bit FIXUPP") +
                 ", which NASM writes in the other form for this segment (at " + hex_number(f.place) + ")");
    }
    const std::span<const std::uint8_t> field(s.bytes.data() + f.place, size);
    emit_labels_inside(s, f.place, f.place + size);
    auto value_of = [&](unsigned from, unsigned n) {
        std::uint64_t v = 0;
        for (unsigned k = 0; k < n; ++k) v |= std::uint64_t{field[from + k]} << (8 * k);
        return v;
    };
    std::string problem;
    std::vector<std::string> lines;
    switch (type) {
        case 1:
        case 5:
        case 9:
        case 13: {
            const std::string e = offset_expression(index, f, size, value_of(0, size), problem);
            if (problem.empty()) {
                lines.push_back((size == 4 ? "        dd " : "        dw ") + e);
                if (type == 5 || type == 13)
                    problem = "a loader-resolved offset, which NASM writes as a plain offset";
            }
            break;
        }
        case 2: {
            // A base's field is written as it stands: NASM adds the number
            // to the field, not to the target.
            const std::string e = base_expression(f, problem);
            const std::uint64_t held = value_of(0, 2);
            if (problem.empty()) lines.push_back("        dw " + e + (held != 0 ? " + " + hex_number(held) : ""));
            break;
        }
        case 3:
        case 11: {
            const unsigned width = size - 2;
            const std::string o = offset_expression(index, f, width, value_of(0, width), problem);
            std::string base_problem;
            const std::string b = base_expression(f, base_problem);
            const std::uint64_t held = value_of(width, 2);
            if (problem.empty() && base_problem.empty()) {
                lines.push_back((width == 4 ? "        dd " : "        dw ") + o);
                lines.push_back("        dw " + b + (held != 0 ? " + " + hex_number(held) : ""));
                problem = "a far pointer in one fix-up, which NASM writes as an offset and a base";
            } else if (problem.empty()) {
                problem = base_problem;
            }
            break;
        }
        default:
            problem = std::string(type == 0 || type == 4 ? "a byte fix-up" : "a fix-up of a location kind") +
                      " (" + std::string(location_types[type].name) + "), which NASM's obj format cannot emit";
            break;
    }
    if (!problem.empty()) {
        not_nasm(problem + " (at " + hex_number(f.place) + ")");
        if (lines.empty()) lines.push_back(db_text(field, false));
    }
    if (!comment.empty()) lines.front() += std::string(" ; ") + std::string(comment);
    for (const std::string& l : lines) line(l);
    return size;
}

void module_writer::write_segment(std::uint16_t index) {
    const segment_value& v = *module_segment(index);
    source_segment& s = segs_[index];
    const std::string name = text_of(module_entry(segdef_table, index));
    const std::string class_name = text_of(module_entry(namdef, v.class_name));
    const std::string overlay = text_of(module_entry(namdef, v.overlay));
    line_buffer head;
    head += "\nsegment ";
    head += segment_name(index);
    std::vector<std::string> problems;
    if (!segment_directive_name(name))
        problems.push_back("the segment's name " + printable(name) + " is no NASM identifier");
    switch (v.combination()) {
        case 0: head += " private"; break;
        case 2: head += " public"; break;
        case 5: head += " stack"; break;
        case 6: head += " common"; break;
        default:
            head += " public";
            problems.push_back("combination " + std::to_string(v.combination()) + ", which NASM writes as public (2)");
            break;
    }
    switch (v.alignment()) {
        case 0: head += " absolute="; head += hex_number(v.frame_number); break;
        case 1: head += " align=1"; break;
        case 2: head += " align=2"; break;
        case 3: head += " align=16"; break;
        case 4: head += " align=256"; break;
        case 5: head += " align=4"; break;
        default:
            head += " align=4096";
            problems.push_back("alignment " + std::to_string(v.alignment()) + ", which NASM has no name for");
            break;
    }
    if (!class_name.empty()) {
        head += " class=";
        head += nasm_identifier(class_name) ? class_name : sanitized(class_name);
        if (!nasm_identifier(class_name)) problems.push_back("the class name " + printable(class_name) + " is no NASM identifier");
    }
    if (!overlay.empty()) problems.push_back("the overlay name " + printable(overlay) + ", which NASM does not write");
    head += v.use32() ? " use32" : " use16";
    if (flat_[index]) head += " flat";
    for (const std::string& p : problems) not_nasm(p);
    line(head.view());
    debug_segment_ = class_name == "DEBTYP" || class_name == "DEBSYM";

    const bool code = ends_with_code(class_name) ||
                      std::find(disassembly_options.code_segments.begin(), disassembly_options.code_segments.end(),
                                name) != disassembly_options.code_segments.end();
    std::stable_sort(s.fixups.begin(), s.fixups.end(),
                     [](const source_fixup& a, const source_fixup& b) { return a.place < b.place; });
    // A later fix-up of a place stands over an earlier one.
    std::vector<source_fixup> fixups;
    for (const source_fixup& f : s.fixups) {
        if (!fixups.empty() && fixups.back().place == f.place) fixups.pop_back();
        fixups.push_back(f);
    }
    const std::uint64_t length = v.length();
    next_label_ = s.labels.begin();
    labels_end_ = s.labels.end();
    std::size_t next_fixup = 0;
    std::uint64_t pos = 0;
    std::uint64_t given_end = 0;  // the end of the run of given bytes at pos
    line_buffer text;
    instruction_fields fields;
    std::vector<std::string> symbol_texts;
    std::vector<symbolic_field> symbols;
    auto given = [&](std::uint64_t at) { return at < s.given.size() && s.given[at]; };
    auto emit_labels_here = [&]() {
        while (next_label_ != labels_end_ && next_label_->first <= pos) {
            for (const std::string& l : next_label_->second) {
                if (next_label_->first == pos) {
                    line(l + ":");
                } else {
                    line(l + " equ $ - " + hex_number(pos - next_label_->first));
                }
            }
            ++next_label_;
        }
    };
    while (pos < length) {
        emit_labels_here();
        if (start_ && start_segment_ == index && start_offset_ == pos) line("..start:");
        const std::uint64_t next_label = next_label_ == labels_end_ ? length : std::min(length, next_label_->first);
        const bool starts_here = start_ && start_segment_ == index && start_offset_ > pos;
        const std::uint64_t stop = starts_here ? std::min(next_label, start_offset_) : next_label;
        // Fix-ups that the line before covered, in part.
        while (next_fixup < fixups.size() && fixups[next_fixup].place < pos) {
            not_nasm("a fix-up at " + hex_number(fixups[next_fixup].place) + " overlaps the one before: dropped");
            ++next_fixup;
        }
        if (!given(pos)) {
            std::uint64_t q = pos + 1;
            while (q < stop && !given(q)) ++q;
            while (next_fixup < fixups.size() && fixups[next_fixup].place < q) {
                not_nasm("a fix-up at " + hex_number(fixups[next_fixup].place) +
                         " where no data record gives bytes: dropped");
                ++next_fixup;
            }
            line("        resb " + hex_number(q - pos));
            pos = q;
            continue;
        }
        if (given_end <= pos) {
            given_end = pos;
            while (given_end < s.given.size() && s.given[given_end]) ++given_end;
        }
        if (next_fixup < fixups.size() && fixups[next_fixup].place == pos) {
            const std::uint64_t n = fixup_item(index, s, fixups[next_fixup], given_end, {});
            ++next_fixup;
            pos += n;
            continue;
        }
        const std::uint64_t next_fixup_place = next_fixup < fixups.size() ? fixups[next_fixup].place : length;
        const std::uint64_t end = std::min({given_end, stop, length});
        if (code) {
            const std::uint64_t reach = std::min<std::uint64_t>(pos + longest_instruction, std::min(given_end, length));
            // The instruction's comment names the targets of the fix-ups in
            // its reach where they are exactly an operand's field.
            symbol_texts.clear();
            symbols.clear();
            for (std::size_t k = next_fixup; k < fixups.size() && fixups[k].place < reach; ++k)
                symbol_texts.push_back(comment_target(index, s, fixups[k]));
            for (std::size_t k = next_fixup, j = 0; j < symbol_texts.size(); ++k, ++j) {
                const unsigned type = fixups[k].value.location_type;
                if (symbol_texts[j].empty() || type == 0 || type == 4) continue;
                symbols.push_back({static_cast<std::uint8_t>(fixups[k].place - pos),
                                   static_cast<std::uint8_t>(fixups[k].value.location_size), symbol_texts[j]});
            }
            text.clear();
            const std::size_t n = decode_instruction(
                std::span<const std::uint8_t>(s.bytes.data() + pos, static_cast<std::size_t>(reach - pos)),
                v.use32(), pos, symbols, text, fields);
            if (n != 0 && pos + n <= end) {
                // The instruction's bytes, its fix-ups among them as
                // expressions; one that runs past it leaves the bytes before
                // it as they are.
                const std::string comment(text.view());
                bool first = true;
                std::uint64_t at = pos;
                const std::uint64_t insn_end = pos + n;
                while (at < insn_end) {
                    if (next_fixup < fixups.size() && fixups[next_fixup].place == at &&
                        at + std::max(1u, fixups[next_fixup].value.location_size) <= insn_end) {
                        const std::uint64_t k = fixup_item(index, s, fixups[next_fixup], given_end,
                                                           first ? std::string_view(comment) : std::string_view());
                        ++next_fixup;
                        first = false;
                        at += k == 0 ? 0 : k;
                        if (k == 0) continue;
                        continue;
                    }
                    std::uint64_t to = insn_end;
                    if (next_fixup < fixups.size() && fixups[next_fixup].place < to) to = fixups[next_fixup].place;
                    if (to == at) break;  // a fix-up that runs past the instruction's end
                    std::string l = db_text({s.bytes.data() + at, static_cast<std::size_t>(to - at)}, false);
                    if (first) l += " ; " + comment;
                    first = false;
                    line(l);
                    at = to;
                }
                pos = at;
                continue;
            }
            line(db_text({s.bytes.data() + pos, 1}, false));
            ++pos;
            continue;
        }
        const std::uint64_t to = std::min({end, next_fixup_place, pos + 16});
        line(db_text({s.bytes.data() + pos, static_cast<std::size_t>(to - pos)}, true));
        pos = to;
    }
    // The labels at the end and past it.
    while (next_label_ != labels_end_) {
        for (const std::string& l : next_label_->second) {
            if (next_label_->first == pos) {
                line(l + ":");
            } else {
                line(l + " equ $ + " + hex_number(next_label_->first - pos));
            }
        }
        ++next_label_;
    }
    if (start_ && start_segment_ == index && start_offset_ >= length) {
        if (start_offset_ == length) {
            line("..start:");
        } else {
            not_nasm("the start address lies past its segment's end");
        }
    }
    for (; next_fixup < fixups.size(); ++next_fixup)
        not_nasm("a fix-up at " + hex_number(fixups[next_fixup].place) + " past the segment's end: dropped");
    debug_segment_ = false;
}

void module_writer::write(const std::vector<source_external>& externals, const std::vector<source_public>& publics,
                          const std::vector<source_group>& groups, bool has_start, bool start_ok,
                          std::uint16_t start_segment, std::uint64_t start_offset) {
    line_buffer head;
    head += "; ";
    append_view_place(head);
    head += " as NASM source (nasm -f obj), written by modpeek --disassemble --source";
    line(head.view());
    for (const std::string& n : notes_) not_nasm(n);
    start_ = has_start && start_ok && module_segment(start_segment) != nullptr;
    start_segment_ = start_segment;
    start_offset_ = start_offset;
    if (has_start && !start_) not_nasm("a start address that is not a place in a segment of the module");
    std::uint16_t flat_group = 0;
    for (std::size_t k = 0; k < groups.size(); ++k) {
        const auto number = static_cast<std::uint16_t>(k + 1);
        if (groups[k].name == "FLAT" && groups[k].segments.empty() && !groups[k].other_components) flat_group = number;
        for (const std::uint16_t s : groups[k].segments) group_of_.try_emplace(s, number);
    }
    // MSVC's FLAT has no members and its publics none; NASM's flat
    // segments are in FLAT, and so are their publics: written flat where
    // the module's publics or start address say so.
    bool flat_used = flat_group != 0 && start_frame_group_ == flat_group;
    for (const source_public& p : publics) flat_used = flat_used || (flat_group != 0 && p.group == flat_group);
    if (flat_used) {
        for (std::size_t slot = segdef_table.module_start; slot < segdef_table.count; ++slot) {
            const auto index = static_cast<std::uint16_t>(slot - segdef_table.module_start + 1u);
            if (module_segment(index)->use32() && group_of_.try_emplace(index, flat_group).second) flat_[index] = true;
        }
    }
    auto group_of = [&](std::uint16_t segment) {
        const auto it = group_of_.find(segment);
        return it == group_of_.end() ? std::uint16_t{0} : it->second;
    };
    if (start_ && (start_frame_other_ || start_frame_group_ != group_of(start_segment)))
        not_nasm("the start address's frame is not the one NASM gives ..start (its segment's group, else the segment)");
    // NASM writes an external only where a fix-up names it, and a name
    // once: as a public where the module defines it.
    std::vector<bool> referenced(externals.size() + 1);
    for (const auto& [index, s] : segs_) {
        for (const source_fixup& f : s.fixups) {
            if (f.value.target_method >= 0 && (f.value.target_method & 3) == 2 && f.value.target_datum < referenced.size())
                referenced[f.value.target_datum] = true;
            if (f.value.frame_method == 2 && f.value.frame_datum < referenced.size()) referenced[f.value.frame_datum] = true;
        }
    }
    std::vector<std::string> public_names;
    public_names.reserve(publics.size());
    for (const source_public& p : publics) public_names.push_back(p.name);
    std::sort(public_names.begin(), public_names.end());
    for (std::size_t k = 0; k < externals.size(); ++k) {
        const source_external& e = externals[k];
        if (std::binary_search(public_names.begin(), public_names.end(), e.name)) {
            not_nasm("the external " + printable(e.name) + " is also a public of the module: not declared");
            continue;
        }
        if (!e.communal && !referenced[k + 1]) {
            not_nasm("the external " + printable(e.name) + " is named by no fix-up, and NASM leaves such out");
        }
        if (!nasm_identifier(e.name)) not_nasm("the external name " + printable(e.name) + " is no NASM identifier");
        if (e.local) not_nasm("the external " + printable(e.name) + " is local to the module (LEXTDEF, LCOMDEF)");
        if (e.form == external_form::cextdef) not_nasm("the COMDAT external " + printable(e.name) + " (CEXTDEF)");
        if (!e.communal) {
            line("        extern " + symbol(e.name));
        } else if (e.data_type == far_communal) {
            line("        common " + symbol(e.name) + " " +
                 std::to_string(std::uint64_t{e.elements} * e.length) + ":far " + std::to_string(e.length));
        } else if (e.data_type == near_communal) {
            line("        common " + symbol(e.name) + " " + std::to_string(e.length) + ":near");
        } else {
            not_nasm("the communal " + printable(e.name) + " of data type " + hex_number(e.data_type));
        }
    }
    for (const source_public& p : publics) {
        if (module_segment(p.segment) == nullptr) {
            not_nasm("the public " + printable(p.name) + " in segment #" + std::to_string(p.segment) +
                     ", which no SEGDEF defines");
            continue;
        }
        if (!nasm_identifier(p.name)) not_nasm("the public name " + printable(p.name) + " is no NASM identifier");
        if (p.group != group_of(p.segment))
            not_nasm("the public " + printable(p.name) + "'s group is not the one NASM gives it (its segment's)");
        std::vector<std::string>& names = segs_[p.segment].labels[p.offset];
        names.insert(names.begin(), symbol(p.name));
        if (p.local) {
            not_nasm("the local public " + printable(p.name) + " (LPUBDEF) is written as a label of no public");
        } else {
            line("        global " + symbol(p.name));
        }
    }
    // A group of no members is declared first: NASM knows its name only
    // then.
    for (std::size_t k = 0; k < groups.size(); ++k) {
        const source_group& g = groups[k];
        if (!g.segments.empty() || g.other_components || (k + 1 == flat_group && flat_used)) continue;
        line("        group " + (nasm_identifier(g.name) ? g.name : sanitized(g.name)));
    }
    if (definitions_ != nullptr) {
        for (const std::string& d : *definitions_) {
            if (d.starts_with("; ")) {
                not_nasm(std::string_view(d).substr(2));
            } else {
                line(d);
            }
        }
    }
    add_target_labels();
    std::vector<std::string> names;
    for (std::size_t slot = segdef_table.module_start; slot < segdef_table.count; ++slot) {
        const std::string name = segment_name(static_cast<std::uint16_t>(slot - segdef_table.module_start + 1u));
        if (std::find(names.begin(), names.end(), name) != names.end())
            not_nasm("a second segment named " + printable(name) + ": NASM makes the two one");
        names.push_back(name);
    }
    for (std::size_t slot = segdef_table.module_start; slot < segdef_table.count; ++slot)
        write_segment(static_cast<std::uint16_t>(slot - segdef_table.module_start + 1u));
    if (!groups.empty()) line("");
    for (std::size_t k = 0; k < groups.size(); ++k) {
        const source_group& g = groups[k];
        if (k + 1 == flat_group && !flat_.empty()) continue;  // the flat segments make it
        if (g.segments.empty() && !g.other_components) continue;  // declared first
        if (!nasm_identifier(g.name)) not_nasm("the group name " + printable(g.name) + " is no NASM identifier");
        if (g.other_components) not_nasm("group " + printable(g.name) + " names what is not a segment of the module");
        std::string l = "        group " + (nasm_identifier(g.name) ? g.name : sanitized(g.name));
        for (const std::uint16_t s : g.segments) {
            if (module_segment(s) == nullptr) continue;
            l += ' ';
            l += segment_name(s);
        }
        line(l);
    }
    if (problems_ != 0) {
        line("; " + std::to_string(problems_) + (problems_ == 1 ? " construct" : " constructs") +
             " that NASM cannot write: this source is not equivalent");
    }
}

void nasm_source::write_module() {
    if (segdef_table.count <= segdef_table.module_start && externals.empty() && publics.empty()) {
        if (problem_notes.empty()) return;
    }
    std::string text;
    module_writer w(segs, problem_notes, extract_folder.empty() ? nullptr : &text);
    w.start_frame(start_frame_group, start_frame_other);
    w.definitions(definition_lines);
    w.write(externals, publics, group_list, has_start, start_ok, start_segment, start_offset);
    if (w.problems() != 0) any_not_equivalent = true;
    if (!extract_folder.empty()) write_source_file(text);
}

std::string lower_case(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

void report_file(const std::string& path, std::string_view what) {
    line_buffer line("modpeek: ");
    append_escaped_file_name(line, path);
    line += ": ";
    line += what;
    line += '\n';
    write_view_error(line.view());
    any_not_written = true;
}

// --output DIR: the module's source as DIR/NAME.asm, NAME from the module's
// name as --extract makes it (NAME~N.asm where an earlier module of the run
// took the name); a file that exists is replaced only under --force.
void nasm_source::write_source_file(const std::string& text) {
    const view_place_value& place = view_place();
    std::string file = module_file_name(place.module_name, place.module);
    file.resize(file.size() - 4);
    if (taken_files.contains(lower_case(file + ".asm"))) file += "~" + std::to_string(place.module);
    file += ".asm";
    taken_files.insert(lower_case(file));
    std::string path = extract_folder;
    if (path.back() != '/') path += '/';
    path += file;
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | (extract_force ? O_TRUNC : O_EXCL);
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        report_file(path, errno == EEXIST ? std::string_view("file exists; not overwritten without --force")
                                          : std::string_view(std::strerror(errno)));
        return;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const bool closed = ::close(fd) == 0;
    if (done != text.size() || !closed) report_file(path, std::strerror(errno));
}

nasm_source the_view;

}  // namespace

view& nasm_source_view() { return the_view; }

int nasm_source_status(int run_status) {
    if (run_status == view_status_error) return run_status;
    if (any_not_written) return std::max(run_status, status_not_written);
    if (!any_not_equivalent) return run_status;
    return std::max(run_status, status_source_not_equivalent);
}

}  // namespace modpeek
