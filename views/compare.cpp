// --compare A B: link equivalence of two object files, module by module.
//
// What a module gives a linker is gathered into a model while it is walked:
//
// - facts, each under a key that names it without the module's numbering
//   ("segment _TEXT", "public _main", "external PRINTF") with its attributes
//   in order (a segment's class, overlay, alignment, combination, length and
//   use; a public's kind, group, segment and offset; ...);
// - sections: each segment's and each COMDAT's bytes as a linker lays them
//   (LEDATA and expanded LIDATA alike, a later record over an earlier one),
//   with the bytes that no record gives as gaps, and its fix-ups by place,
//   their targets and frames by name, threads applied.
//
// Two modules are equivalent when their facts and sections are. Indexes,
// record order and splitting, LNAMES order and duplicates, checksums, the
// 16- or 32-bit form of a record, the translator's comments, line numbers and
// debug records do not count.
//
// A fix-up's target and frame are compared in a normal form: T4-T6 as T0-T2
// with displacement 0; F4 (the location's frame) as F0 of the data record's
// segment; F5 (the target's frame) as the frame method of the target's kind
// (F0 for a segment, F1 a group, F2 an external, F3 a frame number).
//
// The field and the displacement. For the offset locations (low byte,
// 16- and 32-bit offsets and loader-resolved offsets, the offset part of a
// 16:16 or 16:32 pointer) a linker writes target + displacement + the
// field's contents, modulo the field's width: two fix-ups of the same kind
// at the same place are compared by that sum (the addend), and the field's
// bytes are left out of the byte comparison. A base and a high byte do not
// add the field that way (a base's contents are paragraphs, a high byte
// loses the carry of the low one): their displacement and bytes are compared
// apart, as they stand.
//
// The comments that count are those that linkers read: default libraries
// (classes 81 and 9F, in order), DOSSEG (9E), EXESTR (A4), NOPAD (A7), weak
// and lazy externals (A8, A9, with their defaults), imports and exports and
// the other OMF extensions (A0). The translator's name, the link pass
// separator (A2), the memory model (9D), LIBMOD (A3), dependencies (E9) and
// the debug classes do not; with --debug, line numbers, the debug segments
// (classes DEBTYP, DEBSYM) and the other classes do too.
#include "views/compare.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/json_line.hpp"
#include "output/line_buffer.hpp"
#include "output/writer.hpp"
#include "records/comments/comment_record.hpp"
#include "records/context.hpp"
#include "records/data/comdat_record.hpp"
#include "records/data/fixup.hpp"
#include "records/data/iterated.hpp"
#include "records/data/location_types.hpp"
#include "records/debug/alias_record.hpp"
#include "records/debug/line_numbers.hpp"
#include "records/defs/externals.hpp"
#include "records/defs/tables.hpp"
#include "records/publics/public_record.hpp"
#include "records/record_types.hpp"
#include "views/view_json.hpp"

namespace modpeek {

namespace {

// The most bytes that the iterated data of a file is expanded to in all: so
// many for each byte of the file, and 16 MiB more (a small file may fill
// whole segments from a few LIDATA records; a record of nested repeats must
// not allocate gigabytes). Past it an expansion stops, and the module is
// reported as not compared whole.
constexpr std::uint64_t most_expanded_per_byte = 64;
constexpr std::uint64_t expansion_allowance = std::uint64_t{16} << 20;

// A section's bytes in chunks of 512 bytes, each with the flags of the bytes
// that a record gave, so that a data record at a high offset costs its own
// bytes only.
constexpr unsigned chunk_shift = 9;
constexpr std::uint64_t chunk_size = std::uint64_t{1} << chunk_shift;

struct chunk {
    std::array<std::uint8_t, chunk_size> bytes{};
    std::array<std::uint8_t, chunk_size> given{};
};

// A fix-up: its target and frame as text, held once for the module (a
// module's fix-ups name few targets, many times).
struct fixup_model {
    unsigned kind = 0;
    bool segment_relative = true;
    const std::string* target = nullptr;
    const std::string* frame = nullptr;
    std::uint32_t displacement = 0;
};

struct section_model {
    std::map<std::uint64_t, std::unique_ptr<chunk>> chunks;
    // By place once settled: the last fix-up of a place stands, as a later
    // record's bytes stand over an earlier one's.
    std::vector<std::pair<std::uint64_t, fixup_model>> fixups;

    void add_fixup(std::uint64_t place, const fixup_model& f) { fixups.emplace_back(place, f); }
    void settle() {
        const auto by_place = [](const auto& x, const auto& y) { return x.first < y.first; };
        // Mostly in order already, as translators write them.
        if (!std::is_sorted(fixups.begin(), fixups.end(), by_place))
            std::stable_sort(fixups.begin(), fixups.end(), by_place);
        std::size_t kept = 0;
        for (std::size_t k = 0; k < fixups.size(); ++k) {
            if (kept > 0 && fixups[kept - 1].first == fixups[k].first) {
                fixups[kept - 1] = std::move(fixups[k]);
            } else {
                if (kept != k) fixups[kept] = std::move(fixups[k]);
                ++kept;
            }
        }
        fixups.resize(kept);
    }

    void put(std::uint64_t at, const std::uint8_t* bytes, std::uint64_t n) {
        for (std::uint64_t k = 0; k < n;) {
            const std::uint64_t place = at + k;
            std::unique_ptr<chunk>& c = chunks[place >> chunk_shift];
            if (!c) c = std::make_unique<chunk>();
            const std::uint64_t in = place & (chunk_size - 1);
            const std::uint64_t part = std::min(n - k, chunk_size - in);
            std::copy(bytes + k, bytes + k + part, c->bytes.begin() + static_cast<std::ptrdiff_t>(in));
            std::fill_n(c->given.begin() + static_cast<std::ptrdiff_t>(in), part, std::uint8_t{1});
            k += part;
        }
    }
    // The byte at `place`, or -1 for a gap.
    int byte_at(std::uint64_t place) const {
        const auto it = chunks.find(place >> chunk_shift);
        if (it == chunks.end()) return -1;
        const std::uint64_t in = place & (chunk_size - 1);
        return it->second->given[in] != 0 ? it->second->bytes[in] : -1;
    }
};

using attributes = std::vector<std::pair<std::string, std::string>>;

// One difference: what it is about ("segment _TEXT", "fix-up at
// _TEXT:0x0013"; empty for the module or the files as a whole), which of its
// attributes differs ("alignment", "target", "bytes", "only in") and the two
// sides' values ("-" for none; for "only in" the file that has it). Bytes
// are a range of places, each side's value its first bytes.
struct difference_value {
    std::string subject;
    std::string what;
    std::string a;
    std::string b;
    bool range = false;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
};

struct module_model {
    std::string name;
    std::uint32_t number = 0;
    std::map<std::string, attributes> facts;
    std::unordered_set<std::string> texts;  // the fix-ups' targets and frames
    // By the key of their fact ("segment _TEXT", "comdat ?f@@YAXXZ"), with
    // the label that places their fix-ups ("_TEXT", "comdat ?f@@YAXXZ").
    std::map<std::string, std::pair<std::string, section_model>> sections;
    bool cut = false;  // an expansion stopped at its bound
};

struct file_model {
    std::string name;
    bool library = false;
    bool failed = false;
    std::vector<module_model> modules;
};

std::string text_of(name_ref name) {
    return std::string(name_text(name));
}

// Entry `index` of a table as the module numbers it; empty where the module
// defined none.
name_ref module_entry(const definition_table& table, std::uint16_t index) {
    if (index == 0 || std::size_t{table.module_start} + index - 1u >= table.count) return {};
    return table.entries[std::size_t{table.module_start} + index - 1u];
}

std::string hex(std::uint64_t value, int least = 4) {
    line_buffer line;
    line += "0x";
    int digits = least;
    while (digits < 16 && (value >> (4 * digits)) != 0) ++digits;
    append_hex(line, value, digits);
    return std::string(line.view());
}

std::string hex_byte(std::uint8_t b) {
    line_buffer line;
    append_hex2(line, b);
    return std::string(line.view());
}

constexpr std::array<std::string_view, 8> alignment_words = {"absolute", "byte", "word", "para",
                                                              "page",     "dword", "ltl", "undefined"};
constexpr std::array<std::string_view, 8> combination_words = {"none",   "memory", "public", "undefined",
                                                                "low",    "high",   "common", "common-high"};

// The width of a location's part that a linker adds the field's contents
// to (the addend rule above); 0 for the kinds that it does not.
unsigned addend_width(unsigned kind) {
    switch (kind) {
        case 0:  // low byte
            return 1;
        case 1:  // 16-bit offset, loader-resolved, the offset of a 16:16 pointer
        case 5:
        case 3:
            return 2;
        case 9:  // 32-bit offset, loader-resolved, the offset of a 16:32 pointer
        case 13:
        case 11:
            return 4;
        default:
            return 0;
    }
}

// CodeView's debug segments ($$TYPES, $$SYMBOLS), by their class: debug
// records, which count only under --debug.
bool debug_class(std::string_view class_name) { return class_name == "DEBTYP" || class_name == "DEBSYM"; }

class comparer final : public view {
public:
    void begin_run() override {
        files_.clear();
        as_json_ = json_chosen();
        differences_ = 0;
        missing_ = false;
    }
    void begin_file(const view_place_value& place) override {
        files_.push_back(file_model{std::string(place.file), place.library, false, {}});
        budget_ = most_expanded_per_byte * file_image.size() + expansion_allowance;
    }
    void on_diagnostic(const diagnostic& d) override {
        if (d.severity == diagnostic_severity::error && !files_.empty()) files_.back().failed = true;
    }
    void on_module_begin(const module_place& m) override {
        model_ = module_model{};
        model_.number = m.number;
        section_ = nullptr;
        leaves_.clear();
        labels_.clear();
        labels_start_ = ~std::size_t{0};
        label_names_.clear();
        targets_.clear();
        frames_.clear();
        groups_.clear();
        libraries_.clear();
        counted_.clear();
    }
    void on_module_finish(const module_place&) override;
    void on_record_start(const record_start& r) override { record_type_ = r.type; }
    void on_grpdef_record(const grpdef_record& record) override;
    void on_public_record(const public_record& record) override;
    void on_external_record(const external_record& record) override;
    void on_comment_record(const comment_record& record) override;
    void on_alias_record(const alias_record& record) override;
    void on_line_numbers(const line_number_record& record) override;
    void on_enumerated_data(const data_record& data) override;
    void on_iterated_data(const data_record& record, const iterated_data& data) override;
    void on_comdat_header(const comdat_header& header) override { comdat_ = header; }
    void on_comdat_data(const data_record& data, const iterated_data* blocks) override;
    void on_fixup(const fixup_subrecord& fixup) override;
    void on_module_end(std::uint8_t type) override;
    void on_start_address(const fix_data_value& fix) override;
    void end_run() override;

    std::array<std::string, 2> selection;
    bool debug = false;  // --debug: line numbers and debug records count too
    std::string member;  // --member: the module of a library without a selection of its own
    bool differences_found() const { return differences_ != 0; }
    bool selection_missing() const { return missing_; }

private:
    std::string segment_label(std::uint16_t index) const;
    std::string group_label(std::uint16_t index) const;
    std::string external_label(std::uint16_t index) const;
    std::string target_text(int method, std::uint32_t datum) const;
    section_model& segment_section(std::uint16_t index);
    void expand_into(section_model& s, std::uint64_t start, const iterated_data& data, std::uint64_t room);
    void add_fact(std::string key, attributes a);

    // The comparison.
    void compare_modules(const module_model& a, const module_model& b);
    void compare_sections(const std::string& key, const std::string& label, const section_model* a,
                          const section_model* b);
    void difference(const difference_value& d);
    void write_summary(std::size_t modules, std::size_t differences, bool files);
    std::vector<module_model> chosen_modules(std::size_t k);

    std::vector<file_model> files_;
    module_model model_;
    std::uint8_t record_type_ = 0;
    section_model* section_ = nullptr;
    bool section_iterated_ = false;
    // The leaves of the iterated data last read (data bytes, by their place
    // in the file and length), each with the places in the section where
    // its copies landed: a fix-up of iterated data applies to each.
    struct leaf {
        image_pos at = 0;
        std::uint32_t size = 0;
        std::vector<std::uint64_t> places;
    };
    std::vector<leaf> leaves_;
    // The labels of the module's segments, by index - 1, for the segdef
    // table's place where the module began.
    mutable std::vector<std::string> labels_;
    mutable std::size_t labels_start_ = ~std::size_t{0};
    mutable std::unordered_map<std::string, int> label_names_;  // the segments of each name
    // The texts of the fix-ups' targets and frames made so far, by method
    // and datum; made again when the segments' labels are.
    mutable std::unordered_map<std::uint64_t, const std::string*> targets_;
    mutable std::unordered_map<std::uint64_t, const std::string*> frames_;
    std::map<std::string, std::set<std::string>> groups_;
    std::vector<std::string> libraries_;
    std::map<std::string, int> counted_;  // repeated keys: their count so far
    comdat_header comdat_;
    std::uint64_t budget_ = 0;
    bool as_json_ = false;
    std::size_t differences_ = 0;
    bool missing_ = false;
    // The place of the modules being compared, for each difference.
    std::string prefix_;
    const module_model* module_a_ = nullptr;
    const module_model* module_b_ = nullptr;
    std::string file_a_;
    std::string file_b_;
    json_line j_;
};

std::string comparer::segment_label(std::uint16_t index) const {
    const std::size_t first = segdef_table.module_start;
    if (index == 0 || first + index - 1u >= segdef_table.count) return "#" + std::to_string(index);
    // A segment defined since the labels were made takes its name as its
    // label while no other segment of the module has that name.
    bool again = labels_start_ != first;
    for (std::size_t slot = first + labels_.size(); !again && slot < segdef_table.count; ++slot) {
        std::string name = text_of(module_entry(namdef, segments[slot].name));
        int& seen = label_names_[name];
        again = seen++ != 0;
        if (!again) labels_.push_back(std::move(name));
    }
    if (again) {
        // The labels of the module's segments so far, made again when it
        // defines one of a name given before: two segments of one name are
        // told apart by their class, then by their order among those of that
        // name and class.
        labels_start_ = first;
        label_names_.clear();
        labels_.clear();
        targets_.clear();
        frames_.clear();
        std::map<std::string, int> names;
        std::map<std::pair<std::string, std::string>, int> classes;
        std::vector<std::pair<std::string, std::string>> both;
        for (std::size_t slot = first; slot < segdef_table.count; ++slot) {
            const segment_value& seg = segments[slot];
            both.emplace_back(text_of(module_entry(namdef, seg.name)), text_of(module_entry(namdef, seg.class_name)));
            ++names[both.back().first];
            ++label_names_[both.back().first];
        }
        for (const auto& [name, class_name] : both) {
            std::string label = name;
            if (names[name] > 1) label += "(" + class_name + ")";
            const int before = classes[{name, class_name}]++;
            if (before > 0) label += "#" + std::to_string(before + 1);
            labels_.push_back(std::move(label));
        }
    }
    return labels_[index - 1u];
}

std::string comparer::group_label(std::uint16_t index) const {
    if (index == 0 || std::size_t{grpdef_table.module_start} + index - 1u >= grpdef_table.count)
        return "#" + std::to_string(index);
    return text_of(module_entry(grpdef_table, index));
}

std::string comparer::external_label(std::uint16_t index) const {
    const name_ref name = module_entry(extdef_table, index);
    if (name.bytes == nullptr) return "#" + std::to_string(index);
    return text_of(name);
}

std::string comparer::target_text(int method, std::uint32_t datum) const {
    switch (method) {
        case 0: case 4: return "segment " + segment_label(static_cast<std::uint16_t>(datum));
        case 1: case 5: return "group " + group_label(static_cast<std::uint16_t>(datum));
        case 2: case 6: return "external " + external_label(static_cast<std::uint16_t>(datum));
        case 3: return "frame " + hex(datum);
        case -1: return "an undefined thread";
        default: return "method T" + std::to_string(method);
    }
}

void comparer::add_fact(std::string key, attributes a) {
    const int n = ++counted_[key];
    if (n > 1) key += " #" + std::to_string(n);
    model_.facts[std::move(key)] = std::move(a);
}

section_model& comparer::segment_section(std::uint16_t index) {
    const std::string label = segment_label(index);
    auto& entry = model_.sections["segment " + label];
    entry.first = label;
    return entry.second;
}

void comparer::on_grpdef_record(const grpdef_record& record) {
    std::set<std::string>& members = groups_[text_of(module_entry(namdef, record.name))];
    for (const group_component& c : record.components) {
        if (c.descriptor == 0xFF) {
            members.insert("segment " + segment_label(c.index));
        } else if (c.descriptor == 0xFE) {
            members.insert("external " + external_label(c.index));
        } else {
            members.insert("component " + hex_byte(c.descriptor));
        }
    }
}

void comparer::on_public_record(const public_record& record) {
    for (const public_value& p : record.publics) {
        attributes a;
        a.emplace_back("kind", record.local ? "LPUBDEF" : "PUBDEF");
        a.emplace_back("group", record.base.group == 0 ? "-" : group_label(record.base.group));
        if (record.base.has_frame()) {
            a.emplace_back("frame", hex(record.base.frame));
        } else {
            a.emplace_back("segment", record.base.segment == 0 ? "-" : segment_label(record.base.segment));
        }
        a.emplace_back("offset", hex(p.offset));
        add_fact("public " + text_of(p.name), std::move(a));
    }
}

void comparer::on_external_record(const external_record& record) {
    const bool local = record_type_ == omf::LEXTDEF || record_type_ == omf::LEXTDEF + 1 ||
                       record_type_ == omf::LCOMDEF;
    for (const external_value& e : record.externals) {
        if (!e.complete) continue;
        attributes a;
        switch (record.form) {
            case external_form::extdef:
                a.emplace_back("kind", local ? "LEXTDEF" : "EXTDEF");
                break;
            case external_form::cextdef:
                a.emplace_back("kind", "CEXTDEF");
                break;
            case external_form::comdef: {
                a.emplace_back("kind", local ? "LCOMDEF" : "COMDEF");
                const bool far = e.data_type == far_communal;
                a.emplace_back("distance", far ? "far" : e.data_type == near_communal ? "near" : hex_byte(e.data_type));
                const std::uint64_t size = far ? std::uint64_t{e.elements} * e.length : e.length;
                a.emplace_back("size", hex(size));
                break;
            }
        }
        // An external declared twice is one external to a linker.
        model_.facts["external " + text_of(e.name)] = std::move(a);
    }
}

std::string hex_text(std::span<const std::uint8_t> bytes) {
    std::string s;
    for (const std::uint8_t b : bytes) {
        if (!s.empty()) s += ' ';
        s += hex_byte(b);
    }
    return s;
}

void comparer::on_comment_record(const comment_record& record) {
    switch (record.comment_class) {
        case 0x81:
        case 0x9F:
            libraries_.emplace_back(reinterpret_cast<const char*>(record.shown_text.data()), record.shown_text.size());
            return;
        case 0x9E:
        case 0xA4:
        case 0xA7:
            add_fact("comment class " + hex_byte(record.comment_class), {{"text", hex_text(record.text)}});
            return;
        case 0xA8:
        case 0xA9: {
            const std::string kind = record.comment_class == 0xA8 ? "weak external " : "lazy external ";
            for (const auto& [weak, fallback] : record.weak_externals)
                model_.facts[kind + external_label(weak)] = {{"default", external_label(fallback)}};
            return;
        }
        case 0xA0:
            break;
        case 0x00:  // the translator
        case 0x9D:  // the memory model
        case 0xA2:  // the link pass separator
        case 0xA3:  // LIBMOD, a librarian's
        case 0xE9:  // dependencies, a make tool's
            return;
        default:
            // Debug information and the translators' own classes.
            if (debug) add_fact("comment class " + hex_byte(record.comment_class), {{"text", hex_text(record.text)}});
            return;
    }
    if (record.form == comment_form::import) {
        const import_value& i = record.import;
        attributes a{{"module", text_of(i.module)}};
        if (i.by_ordinal != 0) {
            a.emplace_back("ordinal", std::to_string(i.ordinal));
        } else {
            a.emplace_back("entry", text_of(i.has_imported_name ? i.imported : i.internal));
        }
        add_fact("import " + text_of(i.internal), std::move(a));
    } else if (record.form == comment_form::exported) {
        const export_value& e = record.exported;
        attributes a{{"internal", text_of(e.has_internal_name ? e.internal : e.exported)}};
        a.emplace_back("ordinal", e.has_ordinal() ? std::to_string(e.ordinal) : "-");
        a.emplace_back("flags", hex_byte(static_cast<std::uint8_t>(e.flags & 0x7F)));
        add_fact("export " + text_of(e.exported), std::move(a));
    } else {
        add_fact("comment class A0", {{"text", hex_text(record.text)}});
    }
}

void comparer::on_line_numbers(const line_number_record& record) {
    if (!debug) return;
    const std::string base = record.symbol ? "comdat " + text_of(module_entry(namdef, record.public_name))
                                           : segment_label(record.base.segment);
    for (std::uint32_t k = 0; k < record.entry_count; ++k) {
        const line_number_entry e = record.entry(k);
        add_fact("line at " + base + ":" + hex(e.offset), {{"line", std::to_string(e.line)}});
    }
}

void comparer::on_alias_record(const alias_record& record) {
    for (const alias_value& v : record.aliases)
        model_.facts["alias " + text_of(v.alias)] = {{"substitute", v.has_substitute ? text_of(v.substitute) : "-"}};
}

void comparer::on_enumerated_data(const data_record& data) {
    section_model& s = segment_section(data.segment);
    section_ = &s;
    section_iterated_ = false;
    s.put(data.offset, file_image.data() + data.at, data.bytes.size());
}

namespace expansion {

struct state {
    std::vector<std::uint8_t> out;
    // Each leaf copy: its block's number and its place in `out`.
    std::vector<std::pair<std::size_t, std::uint64_t>> copies;
    std::uint64_t room = 0;
    bool cut = false;
};

std::size_t skip(const iterated_data& data, std::size_t k) {
    const iterated_block& b = data.blocks[k];
    std::size_t next = k + 1;
    if (b.block_count != 0) {
        for (unsigned c = 0; c < b.blocks_read && next < data.blocks.size(); ++c) next = skip(data, next);
    }
    return next;
}

// Expands the block at `k` and the blocks it holds into `s`; returns the
// place after its blocks.
std::size_t expand(const iterated_data& data, std::size_t k, state& s) {
    const iterated_block& b = data.blocks[k];
    if (b.repeat_cut || b.count_cut) return skip(data, k);
    const std::size_t first = s.out.size();
    const std::size_t first_copy = s.copies.size();
    std::size_t next = k + 1;
    if (b.block_count == 0) {
        s.copies.emplace_back(k, first);
        const std::uint8_t* bytes = file_image.data() + b.data_offset;
        s.out.insert(s.out.end(), bytes, bytes + b.data_shown);
    } else {
        for (unsigned c = 0; c < b.blocks_read && next < data.blocks.size() && !s.cut; ++c)
            next = expand(data, next, s);
    }
    const std::size_t one = s.out.size() - first;
    const std::size_t copies = s.copies.size() - first_copy;
    if (s.cut || one == 0) return next;
    for (std::uint32_t r = 1; r < b.repeat; ++r) {
        if (s.out.size() + one > s.room) {
            s.cut = true;
            return next;
        }
        const std::size_t at = s.out.size();
        s.out.insert(s.out.end(), s.out.begin() + static_cast<std::ptrdiff_t>(first),
                     s.out.begin() + static_cast<std::ptrdiff_t>(first + one));
        for (std::size_t c = 0; c < copies; ++c) {
            const auto copy = s.copies[first_copy + c];
            s.copies.emplace_back(copy.first, copy.second + (at - first));
        }
    }
    return next;
}

}  // namespace expansion

void comparer::expand_into(section_model& s, std::uint64_t start, const iterated_data& data, std::uint64_t room) {
    expansion::state e;
    e.room = std::min(room, budget_);
    for (std::size_t k = 0; k < data.blocks.size() && !e.cut;) {
        if (data.blocks[k].parent != iterated_block::no_parent) {
            ++k;
            continue;
        }
        k = expansion::expand(data, k, e);
    }
    if (e.cut) model_.cut = true;
    budget_ -= std::min<std::uint64_t>(budget_, e.out.size());
    s.put(start, e.out.data(), e.out.size());
    leaves_.clear();
    std::vector<std::size_t> leaf_of(data.blocks.size(), ~std::size_t{0});
    for (const auto& [block, place] : e.copies) {
        if (leaf_of[block] == ~std::size_t{0}) {
            leaf_of[block] = leaves_.size();
            leaves_.push_back(leaf{data.blocks[block].data_offset, data.blocks[block].data_shown, {}});
        }
        leaves_[leaf_of[block]].places.push_back(start + place);
    }
}

void comparer::on_iterated_data(const data_record& record, const iterated_data& data) {
    const std::uint16_t segment = record.segment;
    const std::uint32_t offset = record.offset;
    section_model& s = segment_section(segment);
    section_ = &s;
    section_iterated_ = true;
    const std::uint64_t length = segment != 0 && std::size_t{segdef_table.module_start} + segment - 1u <
                                                     segdef_table.count
                                     ? segments[module_segment_slot(segment)].length()
                                     : std::uint64_t{0x100000000};
    expand_into(s, offset, data, length > offset ? length - offset : 0);
}

void comparer::on_comdat_data(const data_record& data, const iterated_data* blocks) {
    const std::string name = text_of(module_entry(namdef, comdat_.public_name));
    const std::string key = "comdat " + name;
    if (model_.facts.find(key) == model_.facts.end()) {
        attributes a;
        a.emplace_back("local", comdat_.local() ? "yes" : "no");
        a.emplace_back("selection", std::to_string(comdat_.selection()));
        a.emplace_back("allocation", std::to_string(comdat_.allocation()));
        a.emplace_back("alignment", comdat_.align == 0 ? "of the segment" : std::string(alignment_words[comdat_.align & 7u]));
        if (comdat_.explicit_allocation()) {
            a.emplace_back("group", comdat_.base.group == 0 ? "-" : group_label(comdat_.base.group));
            a.emplace_back("segment", comdat_.base.segment == 0 ? "-" : segment_label(comdat_.base.segment));
        }
        model_.facts[key] = std::move(a);
    }
    auto& entry = model_.sections[key];
    entry.first = key;
    section_ = &entry.second;
    section_iterated_ = comdat_.iterated();
    if (blocks == nullptr) {
        section_->put(comdat_.offset, file_image.data() + data.at, data.bytes.size());
        return;
    }
    expand_into(*section_, comdat_.offset, *blocks, ~std::uint64_t{0});
}

void comparer::on_fixup(const fixup_subrecord& fixup) {
    if (section_ == nullptr) return;
    const resolved_fixup r = resolve_fixup(fixup, module_fixups.threads, module_fixups.data_segment,
                                           module_fixups.data_offset, record_is_32bit);
    fixup_model f;
    // The kind as a linker reads it: four bits in both forms of the record.
    f.kind = fixup.linker_location_type();
    f.segment_relative = fixup.segment_relative();
    // The texts by method and datum, made once for the module.
    const std::uint64_t target_key = (std::uint64_t{static_cast<std::uint32_t>(r.target_method)} << 32) | r.target_datum;
    const std::string*& target = targets_[target_key];
    if (target == nullptr) target = &*model_.texts.insert(target_text(r.target_method, r.target_datum)).first;
    f.target = target;
    f.displacement = r.target_method >= 0 && r.target_method < 3 ? r.displacement : 0;
    if (r.frame_method == 5) {
        f.frame = target;
    } else {
        const std::uint64_t frame_key = (std::uint64_t{static_cast<std::uint32_t>(r.frame_method)} << 32) |
                                        (std::uint64_t{r.frame_method == 4 ? r.data_segment : r.frame_datum});
        const std::string*& frame = frames_[frame_key];
        if (frame == nullptr) {
            std::string text;
            switch (r.frame_method) {
                case 0: text = "segment " + segment_label(r.frame_datum); break;
                case 1: text = "group " + group_label(r.frame_datum); break;
                case 2: text = "external " + external_label(r.frame_datum); break;
                case 3: text = "frame " + hex(r.frame_datum); break;
                case 4:
                    text = r.data_segment != 0 ? "segment " + segment_label(r.data_segment) : "the location's";
                    break;
                case -1: text = "an undefined thread"; break;
                default: text = "method F" + std::to_string(r.frame_method); break;
            }
            frame = &*model_.texts.insert(std::move(text)).first;
        }
        f.frame = frame;
    }
    if (!section_iterated_) {
        section_->add_fixup(r.place_in_segment, f);
        return;
    }
    // Iterated data: the fix-up applies to each copy of the bytes it lies in.
    const image_pos at = module_fixups.data_at + r.place_in_record;
    for (const leaf& l : leaves_) {
        if (at < l.at || at >= l.at + l.size) continue;
        for (const std::uint64_t place : l.places) section_->add_fixup(place + (at - l.at), f);
        return;
    }
    section_->add_fixup(r.place_in_segment, f);
}

void comparer::on_module_end(std::uint8_t type) {
    model_.facts["module"] = {{"main", (type & 0x80) != 0 ? "yes" : "no"}};
}

void comparer::on_start_address(const fix_data_value& fix) {
    fixup_subrecord s;
    s.fix = fix;
    const resolved_fixup r = resolve_fixup(s, module_fixups.threads, 0, 0, record_is_32bit);
    const std::string target = target_text(r.target_method, r.target_datum);
    std::string frame;
    switch (r.frame_method) {
        case 0: frame = "segment " + segment_label(r.frame_datum); break;
        case 1: frame = "group " + group_label(r.frame_datum); break;
        case 2: frame = "external " + external_label(r.frame_datum); break;
        case 3: frame = "frame " + hex(r.frame_datum); break;
        case 5: frame = target; break;
        default: frame = "method F" + std::to_string(r.frame_method); break;
    }
    model_.facts["start address"] = {
        {"target", target},
        {"frame", frame},
        {"offset", hex(r.target_method >= 0 && r.target_method < 3 ? r.displacement : 0)}};
}

void comparer::on_module_finish(const module_place&) {
    for (auto& entry : model_.sections) entry.second.second.settle();
    // Segments, from the module's SEGDEFs.
    for (std::uint16_t k = 1; std::size_t{segdef_table.module_start} + k - 1u < segdef_table.count; ++k) {
        const segment_value& seg = segments[module_segment_slot(k)];
        const std::string class_name = text_of(module_entry(namdef, seg.class_name));
        if (!debug && debug_class(class_name)) {
            model_.sections.erase("segment " + segment_label(k));
            continue;
        }
        attributes a;
        a.emplace_back("class", class_name);
        a.emplace_back("overlay", text_of(module_entry(namdef, seg.overlay)));
        a.emplace_back("alignment", std::string(alignment_words[seg.alignment()]));
        a.emplace_back("combination", std::string(combination_words[seg.combination()]));
        a.emplace_back("length", hex(seg.length()));
        a.emplace_back("use", seg.use32() ? "USE32" : "USE16");
        if (seg.alignment() == 0) a.emplace_back("frame", hex(seg.frame_number) + ":" + hex(seg.frame_offset, 2));
        model_.facts["segment " + segment_label(k)] = std::move(a);
    }
    for (const auto& [name, members] : groups_) {
        std::string list;
        for (const std::string& m : members) list += (list.empty() ? "" : ", ") + m;
        model_.facts["group " + name] = {{"members", list}};
    }
    if (!libraries_.empty()) {
        std::string list;
        for (const std::string& l : libraries_) list += (list.empty() ? "" : ", ") + l;
        model_.facts["default libraries"] = {{"names", list}};
    }
    const view_place_value& place = view_place();
    model_.name = place.module_name;
    if (!files_.empty()) files_.back().modules.push_back(std::move(model_));
    model_ = module_model{};
    section_ = nullptr;
}

// The modules of file `k` that its selection chooses.
std::vector<module_model> comparer::chosen_modules(std::size_t k) {
    std::vector<module_model>& all = files_[k].modules;
    if (selection[k].empty() && files_[k].library) selection[k] = member;
    if (selection[k].empty()) return std::move(all);
    std::vector<module_model> chosen;
    const auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return s;
    };
    const std::string wanted = lower(selection[k]);
    for (module_model& m : all) {
        const std::string name = lower(m.name);
        const std::size_t dot = name.rfind('.');
        const bool by_number = wanted == "#" + std::to_string(m.number);
        if (by_number || name == wanted || (dot != std::string::npos && name.substr(0, dot) == wanted))
            chosen.push_back(std::move(m));
    }
    return chosen;
}

// The line of a difference, after its place.
std::string difference_text(const difference_value& d) {
    if (d.what == "only in") return d.subject + ": only in " + d.a;
    std::string text = d.subject.empty() ? std::string() : d.subject + ": ";
    text += d.what;
    if (d.range) {
        text += " differ at " + hex(d.from);
        if (d.to != d.from) text += ".." + hex(d.to);
        text += ":";
    }
    if (!d.a.empty() || !d.b.empty()) text += " " + d.a + " vs " + d.b;
    return text;
}

void put_json_text(json_line& j, std::string_view key, std::string_view text) {
    j.bytes(key, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void comparer::difference(const difference_value& d) {
    ++differences_;
    if (!as_json_) {
        write_view_line(prefix_ + difference_text(d) + "\n");
        return;
    }
    j_.start("difference");
    put_json_text(j_, "file_a", file_a_);
    put_json_text(j_, "file_b", file_b_);
    if (module_a_ != nullptr) {
        j_.number("module_a", module_a_->number);
        put_json_text(j_, "module_name_a", module_a_->name);
        j_.number("module_b", module_b_->number);
        put_json_text(j_, "module_name_b", module_b_->name);
    }
    put_json_text(j_, "subject", d.subject);
    put_json_text(j_, "what", d.what);
    if (d.range) {
        j_.number("from", d.from);
        j_.number("to", d.to);
    }
    put_json_text(j_, "a", d.a);
    put_json_text(j_, "b", d.b);
    write_view_object(j_);
}

// A module pair's last line (or, `files`, the run's): equivalent, or the
// number of differences.
void comparer::write_summary(std::size_t modules, std::size_t differences, bool files) {
    if (as_json_) {
        j_.start("comparison");
        put_json_text(j_, "file_a", file_a_);
        put_json_text(j_, "file_b", file_b_);
        if (!files) {
            j_.number("module_a", module_a_->number);
            put_json_text(j_, "module_name_a", module_a_->name);
            j_.number("module_b", module_b_->number);
            put_json_text(j_, "module_name_b", module_b_->name);
        } else {
            j_.number("modules", modules);
        }
        j_.boolean("equivalent", differences == 0);
        j_.number("differences", differences);
        write_view_object(j_);
        return;
    }
    if (!files) {
        if (differences == 0) write_view_line(prefix_ + "link-equivalent\n");
        return;
    }
    std::string line = prefix_;
    line += differences == 0 ? "no differences"
                             : std::to_string(differences) + (differences == 1 ? " difference" : " differences");
    line += " in " + std::to_string(modules) + (modules == 1 ? " module\n" : " modules\n");
    write_view_line(line);
}

std::string module_name_of(const std::string& file, const module_model& m) {
    return file + "(" + (m.name.empty() ? "#" + std::to_string(m.number) : m.name) + ")";
}

void comparer::compare_modules(const module_model& a, const module_model& b) {
    module_a_ = &a;
    module_b_ = &b;
    prefix_ = module_name_of(file_a_, a) + " vs " + module_name_of(file_b_, b) + ": ";
    const std::size_t before = differences_;
    if (a.cut || b.cut)
        difference({"", "iterated data expands past its bound: compared as far as expanded", "", "", false, 0, 0});
    const auto only = [&](const std::string& key, bool in_a) {
        difference({key, "only in", in_a ? file_a_ : file_b_, "", false, 0, 0});
    };
    auto ia = a.facts.begin();
    auto ib = b.facts.begin();
    const auto sections_of = [&](const std::string& key) {
        const auto sa = a.sections.find(key);
        const auto sb = b.sections.find(key);
        if (sa == a.sections.end() && sb == b.sections.end()) return;
        const std::string& label = sa != a.sections.end() ? sa->second.first : sb->second.first;
        compare_sections(key, label, sa != a.sections.end() ? &sa->second.second : nullptr,
                         sb != b.sections.end() ? &sb->second.second : nullptr);
    };
    while (ia != a.facts.end() || ib != b.facts.end()) {
        if (ib == b.facts.end() || (ia != a.facts.end() && ia->first < ib->first)) {
            only(ia->first, true);
            ++ia;
            continue;
        }
        if (ia == a.facts.end() || ib->first < ia->first) {
            only(ib->first, false);
            ++ib;
            continue;
        }
        const attributes& x = ia->second;
        const attributes& y = ib->second;
        for (std::size_t k = 0; k < std::max(x.size(), y.size()); ++k) {
            const std::string& name = k < x.size() ? x[k].first : y[k].first;
            const std::string vx = k < x.size() ? x[k].second : "-";
            const std::string vy = k < y.size() ? y[k].second : "-";
            if (vx != vy) difference({ia->first, name, vx, vy, false, 0, 0});
        }
        sections_of(ia->first);
        ++ia;
        ++ib;
    }
    // Data of segments that no SEGDEF defines.
    for (const auto& [key, s] : a.sections) {
        if (a.facts.count(key) == 0 && b.facts.count(key) == 0) sections_of(key);
    }
    for (const auto& [key, s] : b.sections) {
        if (a.facts.count(key) == 0 && b.facts.count(key) == 0 && a.sections.count(key) == 0) sections_of(key);
    }
    write_summary(1, differences_ - before, false);
}

std::string byte_text(int b) { return b < 0 ? std::string("--") : hex_byte(static_cast<std::uint8_t>(b)); }

void comparer::compare_sections(const std::string& key, const std::string& label, const section_model* a,
                                const section_model* b) {
    static const section_model none;
    const section_model& x = a != nullptr ? *a : none;
    const section_model& y = b != nullptr ? *b : none;
    std::vector<std::uint64_t> masked;  // bytes whose contents count through an addend
    std::vector<difference_value> fixup_lines;
    const auto fixup_difference = [&](const std::string& place, std::string what, std::string va, std::string vb) {
        fixup_lines.push_back({place, std::move(what), std::move(va), std::move(vb), false, 0, 0});
    };
    auto fa = x.fixups.begin();
    auto fb = y.fixups.begin();
    while (fa != x.fixups.end() || fb != y.fixups.end()) {
        const std::string place_a = fa != x.fixups.end() ? "fix-up at " + label + ":" + hex(fa->first) : "";
        if (fb == y.fixups.end() || (fa != x.fixups.end() && fa->first < fb->first)) {
            fixup_difference(place_a, "only in", file_a_, "");
            ++fa;
            continue;
        }
        const std::string place_b = "fix-up at " + label + ":" + hex(fb->first);
        if (fa == x.fixups.end() || fb->first < fa->first) {
            fixup_difference(place_b, "only in", file_b_, "");
            ++fb;
            continue;
        }
        const fixup_model& p = fa->second;
        const fixup_model& q = fb->second;
        const std::uint64_t place = fa->first;
        if (p.kind != q.kind)
            fixup_difference(place_a, "kind", std::string(location_types[p.kind & 15u].name),
                             std::string(location_types[q.kind & 15u].name));
        if (p.segment_relative != q.segment_relative)
            fixup_difference(place_a, "mode", p.segment_relative ? "segment-relative" : "self-relative",
                             q.segment_relative ? "segment-relative" : "self-relative");
        if (*p.target != *q.target) fixup_difference(place_a, "target", *p.target, *q.target);
        // A frame that follows the target on both sides (F5, or its
        // explicit form) differs with the target alone.
        if (*p.frame != *q.frame && !(*p.frame == *p.target && *q.frame == *q.target))
            fixup_difference(place_a, "frame", *p.frame, *q.frame);
        const unsigned width = p.kind == q.kind ? addend_width(p.kind) : 0;
        bool summed = width != 0;
        std::uint64_t sum_a = p.displacement;
        std::uint64_t sum_b = q.displacement;
        for (unsigned k = 0; k < width && summed; ++k) {
            const int ba = x.byte_at(place + k);
            const int bb = y.byte_at(place + k);
            if (ba < 0 || bb < 0) summed = false;
            sum_a += std::uint64_t(static_cast<unsigned>(std::max(ba, 0))) << (8 * k);
            sum_b += std::uint64_t(static_cast<unsigned>(std::max(bb, 0))) << (8 * k);
        }
        if (summed) {
            const std::uint64_t mask = (std::uint64_t{1} << (8 * width)) - 1;
            if (((sum_a ^ sum_b) & mask) != 0)
                fixup_difference(place_a, "addend", hex(sum_a & mask), hex(sum_b & mask));
            for (unsigned k = 0; k < width; ++k) masked.push_back(place + k);
        } else if (p.displacement != q.displacement) {
            fixup_difference(place_a, "displacement", hex(p.displacement), hex(q.displacement));
        }
        ++fa;
        ++fb;
    }
    std::sort(masked.begin(), masked.end());
    // The bytes, chunk by chunk over both sections' chunks, as ranges.
    std::vector<std::uint64_t> chunks;
    for (const auto& [c, p] : x.chunks) chunks.push_back(c);
    for (const auto& [c, p] : y.chunks) chunks.push_back(c);
    std::sort(chunks.begin(), chunks.end());
    chunks.erase(std::unique(chunks.begin(), chunks.end()), chunks.end());
    std::size_t next_mask = 0;
    bool open = false;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::vector<int> shown_a;
    std::vector<int> shown_b;
    constexpr std::size_t bytes_shown = 8;
    const auto close = [&]() {
        if (!open) return;
        open = false;
        difference_value d{key, "bytes", "", "", true, first, last};
        for (const int v : shown_a) d.a += (d.a.empty() ? "" : " ") + byte_text(v);
        for (const int v : shown_b) d.b += (d.b.empty() ? "" : " ") + byte_text(v);
        if (last - first + 1 > bytes_shown) {
            d.a += " ...";
            d.b += " ...";
        }
        difference(d);
    };
    for (const std::uint64_t c : chunks) {
        const auto ca = x.chunks.find(c);
        const auto cb = y.chunks.find(c);
        const chunk* pa = ca != x.chunks.end() ? ca->second.get() : nullptr;
        const chunk* pb = cb != y.chunks.end() ? cb->second.get() : nullptr;
        // Chunks alike have no difference, whatever the fix-ups hide.
        if (pa != nullptr && pb != nullptr && pa->bytes == pb->bytes && pa->given == pb->given) continue;
        for (std::uint64_t in = 0; in < chunk_size; ++in) {
            const std::uint64_t place = (c << chunk_shift) + in;
            const int va = pa != nullptr && pa->given[in] != 0 ? pa->bytes[in] : -1;
            const int vb = pb != nullptr && pb->given[in] != 0 ? pb->bytes[in] : -1;
            while (next_mask < masked.size() && masked[next_mask] < place) ++next_mask;
            const bool skip = next_mask < masked.size() && masked[next_mask] == place && va >= 0 && vb >= 0;
            if (va == vb || skip) continue;
            if (open && place != last + 1) close();
            if (!open) {
                open = true;
                first = place;
                shown_a.clear();
                shown_b.clear();
            }
            last = place;
            if (shown_a.size() < bytes_shown) {
                shown_a.push_back(va);
                shown_b.push_back(vb);
            }
        }
    }
    close();
    for (const difference_value& d : fixup_lines) difference(d);
}

void comparer::end_run() {
    if (files_.size() != 2 || files_[0].failed || files_[1].failed) return;
    file_a_ = files_[0].name;
    file_b_ = files_[1].name;
    const std::vector<module_model> ma = chosen_modules(0);
    const std::vector<module_model> mb = chosen_modules(1);
    for (std::size_t k = 0; k < 2; ++k) {
        if ((k == 0 ? ma : mb).empty() && !selection[k].empty()) {
            write_view_error("modpeek: " + files_[k].name + ": no module " + selection[k] + "\n");
            missing_ = true;
        }
    }
    if (missing_) return;
    const std::size_t common = std::min(ma.size(), mb.size());
    for (std::size_t k = 0; k < common; ++k) compare_modules(ma[k], mb[k]);
    module_a_ = nullptr;
    module_b_ = nullptr;
    prefix_ = file_a_ + " vs " + file_b_ + ": ";
    if (ma.size() != mb.size())
        difference({"", "modules", std::to_string(ma.size()), std::to_string(mb.size()), false, 0, 0});
    write_summary(common, differences_, true);
}

comparer the_comparer;

}  // namespace

view& compare_view() { return the_comparer; }

void set_compare_debug(bool on) { the_comparer.debug = on; }

void set_compare_member(std::string module) { the_comparer.member = std::move(module); }

void set_compare_selection(std::size_t k, std::string module) {
    if (k < the_comparer.selection.size()) the_comparer.selection[k] = std::move(module);
}

int compare_status(int run_status) {
    if (run_status >= view_status_error) return view_status_error;
    if (the_comparer.selection_missing()) return 4;
    return the_comparer.differences_found() ? 1 : 0;
}

}  // namespace modpeek
