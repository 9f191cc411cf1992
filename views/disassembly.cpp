#include "views/disassembly.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/line_buffer.hpp"
#include "output/writer.hpp"
#include "records/context.hpp"
#include "records/data/comdat_record.hpp"
#include "records/data/data_state.hpp"
#include "records/data/fixup.hpp"
#include "records/data/iterated.hpp"
#include "records/data/location_types.hpp"
#include "records/debug/line_numbers.hpp"
#include "records/defs/tables.hpp"
#include "records/publics/public_record.hpp"
#include "output/json_line.hpp"
#include "views/json.hpp"
#include "views/runner.hpp"
#include "views/view_text.hpp"
#include "views/x86_decoder.hpp"

namespace modpeek {

namespace {

// The most bytes that the iterated data of a file (LIDATA and iterated
// COMDAT) is expanded to in all, for each byte of the file: past it (or past
// a segment's length) an expansion stops with a note, so that a record of
// nested repeats never allocates gigabytes, and the disassembly, like the
// listing, stays within 1024 output bytes per input byte. An instruction's
// object of --json is some 150 bytes (a line of the text some 40), so there
// the expansion stops at 2 bytes per byte of the file.
constexpr std::uint64_t most_expanded_per_byte = 16;
constexpr std::uint64_t most_expanded_per_byte_json = 2;


// With --json the disassembly is objects of JSON Lines, in the manner of the
// --json view's: set at the start of the run.
bool as_json = false;

// The longest x86 instruction.
constexpr std::size_t longest_instruction = 15;

// Bytes of a section as one data record gives them: [start, end) of the
// section, read from `bytes` (the file image, or an expansion the section
// owns).
struct data_piece {
    std::uint64_t end = 0;
    const std::uint8_t* bytes = nullptr;
};

// A fix-up placed in its section: the value resolved against the threads
// and the data record, and its M bit.
struct placed_fixup {
    std::uint64_t place = 0;
    resolved_fixup value;
    bool segment_relative = true;
    // A fix-up to one of the floating-point emulator's symbols (FIDRQQ,
    // FIWRQQ, FJSRQQ and the like): it lies on the WAIT and the byte after
    // it, across two instructions, and patches no operand (the linker makes
    // the pair an interrupt of the emulator).
    bool emulator = false;
    // Its target as text, made once when the disassembly first needs it.
    std::string text;
    bool has_text = false;
};

struct label {
    std::uint64_t offset = 0;
    name_ref name;
};

struct line_mark {
    std::uint64_t offset = 0;
    std::uint16_t line = 0;
};

struct note {
    std::uint64_t offset = 0;
    std::string text;
};

// A segment, or a COMDAT symbol, as the module's records give it.
struct section {
    bool comdat = false;
    std::uint16_t index = 0;        // the module's segment index, or the COMDAT's LNAMES index
    std::map<std::uint64_t, data_piece> pieces;  // by start, never overlapping
    std::vector<placed_fixup> fixups;
    std::vector<label> labels;
    // The places where decoding starts afresh: the publics and the in-module
    // fix-ups' targets, sorted, each once.
    std::vector<std::uint64_t> starts;
    std::vector<line_mark> lines;
    std::vector<note> notes;
    std::vector<std::unique_ptr<std::vector<std::uint8_t>>> expansions;
    // A segment that a near or far call or jump of the module's code, or
    // the module's start address, reaches: code whatever its class.
    bool reached = false;
    // A COMDAT: how its first record allocates it.
    std::uint8_t allocation = 0;
    std::uint16_t base_segment = 0;
};

// The name of entry `index` of a table as the module numbers it (from 1 at
// the module's first definition); the empty name for 0 or an index past the
// module's definitions.
name_ref module_entry(const definition_table& table, std::uint16_t index) {
    if (index == 0 || std::size_t{table.module_start} + index - 1u >= table.count) return {};
    return table.entries[std::size_t{table.module_start} + index - 1u];
}

// The name of entry `index`, or `word` and the index where the module has
// defined no such entry.
void append_entry_or_number(line_buffer& text, const definition_table& table, std::uint16_t index,
                            std::string_view word, bool json) {
    const name_ref name = module_entry(table, index);
    if (name.bytes == nullptr) {
        text += word;
        append_decimal(text, index);
    } else if (json) {
        append_name_text(text, name);
    } else if (&table == &extdef_table) {
        append_view_symbol_name_text(text, name);
    } else {
        append_view_name_text(text, name);
    }
}

// A name in a fix-up's target: for a line of text escaped (and a symbol's
// demangled under --demangle); for JSON its bytes as they stand, which the
// JSON string keeps.
void append_target_name(line_buffer& text, name_ref name, bool symbol, bool json) {
    if (json) {
        append_name_text(text, name);
    } else if (symbol) {
        append_view_symbol_name_text(text, name);
    } else {
        append_view_name_text(text, name);
    }
}

const segment_value* module_segment(std::uint16_t index) {
    if (index == 0 || std::size_t{segdef_table.module_start} + index - 1u >= segdef_table.count) return nullptr;
    return &segments[module_segment_slot(index)];
}

void append_hex_number(line_buffer& line, std::uint64_t value) {
    line += "0x";
    int digits = 1;
    while (digits < 16 && (value >> (4 * digits)) != 0) ++digits;
    append_hex(line, value, digits);
}

bool ends_with_code(name_ref name) {
    if (name.shown < 4) return false;
    const std::uint8_t* end = name.bytes + 1 + name.shown;
    const char* code = "CODE";
    for (int k = 0; k < 4; ++k) {
        const std::uint8_t c = end[k - 4];
        if (static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c) != code[k]) return false;
    }
    return true;
}

// Whether an external is one of the floating-point emulator's symbols that
// 16-bit translators put on a WAIT and the byte after it: F, I or J, a
// letter, RQQ (FIDRQQ, FIERQQ, FIWRQQ, FICRQQ, FISRQQ, FIARQQ, FJARQQ,
// FJCRQQ, FJSRQQ).
bool is_emulator_name(name_ref name) {
    if (name.bytes == nullptr || name.length != 6 || name.shown != 6) return false;
    const std::uint8_t* c = name.bytes + 1;
    return c[0] == 'F' && (c[1] == 'I' || c[1] == 'J') && c[2] >= 'A' && c[2] <= 'Z' && c[3] == 'R' &&
           c[4] == 'Q' && c[5] == 'Q';
}

class disassembly final : public view {
public:
    void begin_run() override {
        as_json = std::find(chosen_views.begin(), chosen_views.end(), &json_view()) != chosen_views.end();
    }
    // Each file's expansions share its own budget: set when the first of
    // them comes (the file is loaded by then).
    void begin_file(const view_place_value&) override { budget_of = nullptr; }
    void on_module_begin(const module_place&) override { reset(); }
    void on_module_finish(const module_place&) override { finish(); }
    void on_enumerated_data(const data_record& data) override;
    void on_iterated_data(const data_record& record, const iterated_data& data) override;
    void on_comdat_header(const comdat_header& header) override;
    void on_comdat_data(const data_record& data, const iterated_data* blocks) override;
    void on_fixup(const fixup_subrecord& fixup) override;
    void on_public_record(const public_record& record) override;
    void on_line_numbers(const line_number_record& record) override;
    void on_segment(const segment_value&) override { module_has_segments = true; }
    void on_start_address(const fix_data_value& fix) override {
        if (fix.target_by_thread() || !fix.has_target || (fix.target_method() & 3u) != 0 || fix.target_datum > 0xFFFFu)
            return;
        start_segment = static_cast<std::uint16_t>(fix.target_datum);
        start_offset = fix.displacement;
    }

    void finish();
    void reset() {
        sections.clear();
        fixup_section = nullptr;
        fixups_iterated = false;
        module_has_segments = false;
        start_segment = 0;
    }

private:
    section& segment_section(std::uint16_t index);
    section& comdat_section(std::uint16_t name);
    void add_piece(section& s, std::uint64_t start, std::uint64_t size, const std::uint8_t* bytes, image_pos at);
    void add_expansion(section& s, std::uint64_t start, const iterated_data& data, std::uint64_t room);

    // By kind (0: segments, 1: COMDATs) and index; a map keeps them in the
    // order of the module's numbering.
    std::map<std::uint32_t, section> sections;
    // The section that the next fix-ups apply to (the last data record's),
    // and whether that record was iterated data.
    section* fixup_section = nullptr;
    bool fixups_iterated = false;
    bool module_has_segments = false;  // a SEGDEF was heard since the last module's end
    // The MODEND's start address, when it is a place in a segment.
    std::uint16_t start_segment = 0;
    std::uint64_t start_offset = 0;
    void find_reached();
    // The bytes that expansions may still take in the file; `budget_of` is
    // null until the file's first expansion sets the budget.
    std::uint64_t budget = 0;
    const std::uint8_t* budget_of = nullptr;
    comdat_header comdat;
};

section& disassembly::segment_section(std::uint16_t index) {
    section& s = sections[index];
    s.index = index;
    return s;
}

section& disassembly::comdat_section(std::uint16_t name) {
    auto [it, added] = sections.try_emplace(0x10000u + name);
    section& s = it->second;
    if (added) {
        s.comdat = true;
        s.index = name;
        s.allocation = static_cast<std::uint8_t>(comdat.allocation());
        s.base_segment = comdat.base.segment;
        s.labels.push_back({0, module_entry(namdef, name)});
    }
    return s;
}

// A later record's bytes win over an earlier one's where they overlap: the
// pieces they cover are cut back, and the overlap is noted.
void disassembly::add_piece(section& s, std::uint64_t start, std::uint64_t size, const std::uint8_t* bytes,
                            image_pos at) {
    if (size == 0) return;
    const std::uint64_t end = start + size;
    auto it = s.pieces.upper_bound(start);
    if (it != s.pieces.begin()) --it;
    std::uint64_t overlap = 0;
    while (it != s.pieces.end() && it->first < end) {
        const std::uint64_t p_start = it->first;
        const data_piece p = it->second;
        if (p.end <= start) {
            ++it;
            continue;
        }
        overlap += std::min(p.end, end) - std::max(p_start, start);
        it = s.pieces.erase(it);
        if (p_start < start) s.pieces.emplace(p_start, data_piece{start, p.bytes});
        if (p.end > end) s.pieces.emplace(end, data_piece{p.end, p.bytes + (end - p_start)});
    }
    s.pieces.emplace(start, data_piece{end, bytes});
    if (overlap != 0) {
        line_buffer text;
        text += "; the data record at file offset ";
        append_hex(text, at, 8);
        text += " overlaps earlier data by ";
        append_hex_number(text, overlap);
        text += " bytes: its own are shown";
        s.notes.push_back({start, std::string(text.view())});
    }
}

// Whether a segment is code by its class (ending in CODE) or by its name
// (--code).
bool named_code(std::uint16_t index) {
    const segment_value* v = module_segment(index);
    if (v == nullptr) return false;
    if (ends_with_code(module_entry(namdef, v->class_name))) return true;
    if (disassembly_options.code_segments.empty()) return false;
    const name_ref name = module_entry(segdef_table, index);
    const std::string_view text(reinterpret_cast<const char*>(name.bytes + 1), name.shown);
    return std::find(disassembly_options.code_segments.begin(), disassembly_options.code_segments.end(), text) !=
           disassembly_options.code_segments.end();
}

// Whether the disassembly shows a segment, or the COMDAT of the header
// just heard: the bytes of one that it does not show are not kept.
// (Enumerated data is kept for every segment, since a call may yet make it
// code; iterated data, which is expanded, only for these.)
bool shows_segment(std::uint16_t index) { return disassembly_options.all || named_code(index); }

bool shows_comdat(const comdat_header& h) {
    switch (h.allocation()) {
        case 0: return shows_segment(h.base.segment);
        case 1:
        case 3: return true;
        default: return disassembly_options.all;
    }
}

void disassembly::on_enumerated_data(const data_record& data) {
    fixup_section = nullptr;
    if (module_segment(data.segment) == nullptr && !disassembly_options.all) return;
    section& s = segment_section(data.segment);
    fixup_section = &s;
    fixups_iterated = false;
    add_piece(s, data.offset, data.bytes.size(), file_image.data() + data.at, data.at);
}

namespace expansion {

// Appends the expansion of the block at `first_block` and the blocks it
// holds to `out`, up to `room` bytes (`cut` is set where it stops); returns
// the place after its blocks. The blocks follow their parents in the record's
// order: they are walked with a stack of the blocks open around the one at
// hand, so that blocks nested thousands deep need no deep recursion. A block
// whose repeat or block count the body cut adds nothing, nor do its blocks.
std::size_t expand(const iterated_data& data, std::size_t first_block, std::vector<std::uint8_t>& out,
                   std::uint64_t room, bool& cut) {
    struct open_block {
        std::size_t k;      // its place in the record's blocks
        std::size_t first;  // where its first instance begins in `out`
        bool skipped;       // it, or a block around it, was cut by the body
    };
    std::vector<open_block> open;
    // Ends the innermost open block: the copies of its content after the
    // first. False where the room ran out.
    auto finish = [&]() {
        const open_block f = open.back();
        open.pop_back();
        if (f.skipped) return true;
        const std::size_t one = out.size() - f.first;
        if (out.size() > room) {
            out.resize(room);
            cut = true;
            return false;
        }
        if (one == 0) return true;
        for (std::uint32_t r = 1; r < data.blocks[f.k].repeat; ++r) {
            if (out.size() + one > room) {
                const std::size_t part = room - out.size();
                out.insert(out.end(), out.begin() + static_cast<std::ptrdiff_t>(f.first),
                           out.begin() + static_cast<std::ptrdiff_t>(f.first + part));
                cut = true;
                return false;
            }
            out.insert(out.end(), out.begin() + static_cast<std::ptrdiff_t>(f.first),
                       out.begin() + static_cast<std::ptrdiff_t>(f.first + one));
        }
        return true;
    };
    std::size_t k = first_block;
    for (; k < data.blocks.size(); ++k) {
        const iterated_block& b = data.blocks[k];
        if (k != first_block) {
            // The blocks that do not hold this one are complete.
            while (!open.empty() && open.back().k != b.parent) {
                if (!finish()) return k;
            }
            if (open.empty()) break;  // past the blocks of the first one
        }
        const bool skipped = (!open.empty() && open.back().skipped) || b.repeat_cut || b.count_cut;
        open.push_back({k, out.size(), skipped});
        if (!skipped && b.block_count == 0) {
            const std::uint8_t* bytes = file_image.data() + b.data_offset;
            out.insert(out.end(), bytes, bytes + b.data_shown);
        }
    }
    while (!open.empty()) {
        if (!finish()) return k;
    }
    return k;
}

}  // namespace expansion

void disassembly::add_expansion(section& s, std::uint64_t start, const iterated_data& data, std::uint64_t room) {
    if (budget_of == nullptr) {
        budget_of = file_image.data();
        budget = (as_json ? most_expanded_per_byte_json : most_expanded_per_byte) * file_image.size();
    }
    auto bytes = std::make_unique<std::vector<std::uint8_t>>();
    bool cut = false;
    const std::uint64_t limit = std::min(room, budget);
    for (std::size_t k = 0; k < data.blocks.size() && !cut;) {
        if (data.blocks[k].parent != iterated_block::no_parent) {
            ++k;
            continue;
        }
        k = expansion::expand(data, k, *bytes, limit, cut);
    }
    if (cut) {
        line_buffer text;
        text += "; the iterated data at ";
        append_hex_number(text, start);
        text += " expands past ";
        text += limit == room                         ? "the segment's length"
                : as_json ? "2 bytes per byte of the file in all (the objects' bound)"
                          : "16 bytes per byte of the file in all";
        text += ": its expansion stops after ";
        append_hex_number(text, bytes->size());
        text += " bytes";
        s.notes.push_back({start, std::string(text.view())});
    }
    budget -= bytes->size();
    add_piece(s, start, bytes->size(), bytes->data(), module_fixups.data_at);
    s.expansions.push_back(std::move(bytes));
}

void disassembly::on_iterated_data(const data_record& record, const iterated_data& data) {
    const std::uint16_t segment = record.segment;
    const std::uint32_t offset = record.offset;
    fixup_section = nullptr;
    if (!shows_segment(segment)) return;
    section& s = segment_section(segment);
    fixup_section = &s;
    fixups_iterated = true;
    const segment_value* v = module_segment(segment);
    const std::uint64_t length = v != nullptr ? v->length() : std::uint64_t{0x100000000};
    add_expansion(s, offset, data, length > offset ? length - offset : 0);
}

void disassembly::on_comdat_header(const comdat_header& header) { comdat = header; }

void disassembly::on_comdat_data(const data_record& data, const iterated_data* blocks) {
    fixup_section = nullptr;
    if (!shows_comdat(comdat)) return;
    section& s = comdat_section(comdat.public_name);
    fixup_section = &s;
    fixups_iterated = comdat.iterated();
    if (blocks == nullptr) {
        add_piece(s, comdat.offset, data.bytes.size(), file_image.data() + data.at, data.at);
        return;
    }
    add_expansion(s, comdat.offset, *blocks, ~std::uint64_t{0});
}

void disassembly::on_fixup(const fixup_subrecord& fixup) {
    const resolved_fixup r = resolve_fixup(fixup, module_fixups.threads, module_fixups.data_segment,
                                           module_fixups.data_offset, record_is_32bit);
    if (fixup_section == nullptr) return;
    section& s = *fixup_section;
    if (fixups_iterated) {
        line_buffer text;
        text += "; a fix-up at ";
        append_hex_number(text, r.place_in_record);
        text += " of the iterated data at ";
        append_hex_number(text, module_fixups.data_offset);
        text += " applies to each of its repeats: not placed";
        s.notes.push_back({module_fixups.data_offset, std::string(text.view())});
        return;
    }
    placed_fixup& f = s.fixups.emplace_back();
    f.place = r.place_in_segment;
    f.value = r;
    // Read as a linker reads it, whatever the listing's reading.
    f.value.location_type = fixup.linker_location_type();
    f.value.location_size = location_sizes[f.value.location_type];
    f.segment_relative = fixup.segment_relative();
    f.emulator = r.target_method >= 0 && (r.target_method & 3) == 2 &&
                 is_emulator_name(module_entry(extdef_table, static_cast<std::uint16_t>(r.target_datum)));
}

void disassembly::on_public_record(const public_record& record) {
    if (record.base.segment == 0) return;
    section& s = segment_section(record.base.segment);
    for (const public_value& p : record.publics) s.labels.push_back({p.offset, p.name});
}

void disassembly::on_line_numbers(const line_number_record& record) {
    if (!disassembly_options.lines) return;
    if (!record.symbol && record.base.segment == 0) return;
    section& s = record.symbol ? comdat_section(record.public_name) : segment_section(record.base.segment);
    for (std::uint32_t k = 0; k < record.entry_count; ++k) {
        const line_number_entry e = record.entry(k);
        s.lines.push_back({e.offset, e.line});
    }
}

// A name from the file as --json writes one: its bytes, escaped.
void json_name(json_line& j, std::string_view key, name_ref name) {
    const std::span<const std::uint8_t> b = name_bytes(name);
    j.bytes(key, b.empty() ? nullptr : b.data(), b.size());
}

void json_text(json_line& j, std::string_view key, std::string_view text) {
    j.bytes(key, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The name made for a place of a segment or COMDAT where no public stands:
// L, its name (a character that NASM's names cannot hold as _), _ and the
// offset in hex (L_TEXT_0041 for _TEXT:0041).
void append_made_name(line_buffer& text, name_ref name, std::uint64_t offset, int digits) {
    text += 'L';
    const std::size_t n = name.bytes == nullptr ? 0 : name.shown;
    for (std::size_t k = 0; k < n; ++k) {
        const char c = static_cast<char>(name.bytes[1 + k]);
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '$' || c == '#' || c == '@' || c == '~' || c == '.' || c == '?';
        text.push_back(kept ? c : '_');
    }
    text += '_';
    append_hex(text, offset, offset >> 32 ? 9 : digits);
}

// The digits of a segment's offsets: 8 in 32-bit code or past 64K, else 4.
int segment_digits(const segment_value& v) { return v.use32() || v.length() > 0x10000 ? 8 : 4; }

// The storage of a code section's held text and of its bounds, kept from one
// section to the next so that a module's sections do not grow them again.
struct held_storage {
    std::string text;
    std::vector<std::pair<std::uint64_t, std::size_t>> bounds;
};
held_storage held_storage_of_run;

// The rendering of one section.
class section_writer {
public:
    section_writer(section& s, const std::map<std::uint32_t, section>& all) : s_(s), all_(all) {}
    void write();

private:
    void write_runs();
    bool choose();
    void header();
    void write_run(std::uint64_t start, std::uint64_t end, std::span<const std::uint8_t> bytes);
    // The notes, labels and line numbers at or before `offset`; before an
    // instruction at `offset`, a label inside the one before says so.
    void marks_up_to(std::uint64_t offset, std::string_view inside = {});
    void fixups_before(std::uint64_t offset, bool outside);
    void fixup_line(const placed_fixup& f, std::string_view where);
    void gap(std::uint64_t start, std::uint64_t end);
    void data_bytes(std::uint64_t start, std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> run,
                    std::uint64_t run_start);
    std::string target_text(const placed_fixup& f, std::uint64_t contents);
    const std::string& text_of(placed_fixup& f, std::span<const std::uint8_t> bytes, std::uint64_t start) {
        if (!f.has_text) {
            // An emulator's fix-up lies on instruction bytes, not on a value
            // that the target is added to.
            f.text = target_text(f, f.emulator ? 0 : contents(f, bytes, start));
            f.has_text = true;
        }
        return f.text;
    }
    std::string frame_text(const placed_fixup& f);
    const label* public_at(std::uint16_t segment, std::uint64_t offset) const;
    std::uint64_t contents(const placed_fixup& f, std::span<const std::uint8_t> bytes, std::uint64_t start);
    void offset_column(std::uint64_t offset);
    void out() {
        line_.push_back('\n');
        emit(line_.view());
        line_.clear();
    }
    // A code section's lines are held until its end, when the labels that
    // its branches made are put in (held_); the rest are written at once.
    void emit(std::string_view text) {
        if (holding_) {
            held_.append(text);
        } else {
            write_view_line(text);
        }
    }
    // An object of --json: its kind, the file, module and section, then the
    // caller's keys; json_out writes it.
    void json_start(std::string_view kind);
    void json_out() {
        j_.finish();
        emit(j_.view());
    }
    void json_fixup(const placed_fixup& f, const std::string& target);
    // A comment line of the text as an object: its offset and its words.
    void json_note(std::uint64_t offset, std::string_view text) {
        json_start("note");
        j_.number("offset", offset);
        if (text.starts_with("; ")) text.remove_prefix(2);
        json_text(j_, "text", text);
        json_out();
    }
    void json_instruction(std::uint64_t pos, std::span<const std::uint8_t> bytes, std::string_view text,
                          std::uint64_t next, std::span<const std::uint8_t> run, std::uint64_t start);

    section& s_;
    const std::map<std::uint32_t, section>& all_;  // the module's sections, for the publics of a target segment
    bool use32_ = false;
    bool code_ = false;
    std::uint64_t length_ = 0;       // the segment's length; ~0 for a COMDAT
    int digits_ = 4;
    std::size_t next_fixup_ = 0;
    std::size_t next_start_ = 0;
    // The labelling of code, done as its text is made: the places where
    // instructions and data lines begin (bounds_) and the places that
    // relative branches go to (branches_). A branch to a place in the section
    // makes a label there where an instruction or data line begins and no
    // public stands, so that its label line and the text of a branch to it
    // ahead are known only at the section's end: the text is held (held_),
    // with the place in it of each bound's label line and of
    // each branch ahead that may yet be named (deferred_), and at the end the
    // labels' lines are put in and those branches written again.
    // made_ holds the labels made for places where no public stands, by
    // offset: the fix-ups' targets and the publics' places (s_.starts) until
    // the end, then the branches' targets too.
    struct branch_ahead {
        std::uint64_t pos = 0;
        std::uint64_t target = 0;
        std::uint64_t next = 0;       // where the instruction's line ends
        std::size_t fixup = 0;        // next_fixup_ at the instruction
        std::size_t text_begin = 0;   // its line in held_
        std::size_t text_end = 0;
        std::size_t symbols_begin = 0;  // its symbols in ahead_symbols_
        std::size_t symbols_count = 0;
        std::uint8_t length = 0;
        std::array<std::uint8_t, longest_instruction> bytes{};
    };
    bool holding_ = false;
    std::string& held_ = held_storage_of_run.text;
    std::size_t label_end_ = 0;  // held_'s size after the last label line of marks_up_to
    // Each bound's place, and where in held_ a label line there goes.
    using bound = std::pair<std::uint64_t, std::size_t>;
    std::vector<bound>& bounds_ = held_storage_of_run.bounds;
    bool is_bound(std::uint64_t offset) const {
        const auto p = std::lower_bound(bounds_.begin(), bounds_.end(), offset,
                                        [](const bound& b, std::uint64_t o) { return b.first < o; });
        return p != bounds_.end() && p->first == offset;
    }
    std::vector<std::uint64_t> branches_;
    std::vector<branch_ahead> deferred_;
    std::vector<symbolic_field> ahead_symbols_;
    std::vector<std::uint64_t> made_;
    std::size_t next_made_ = 0;
    std::string branch_name_;
    // The name of a branch's target while its text is made, where it is
    // known by then: a public, a fix-up's target, or a place already
    // passed where an instruction or data line began.
    std::uint64_t branch_pos_ = 0;
    static std::string_view name_known(void* context, std::uint64_t target);
    // The name of a branch's target once the section's labels are all known.
    static std::string_view name_final(void* context, std::uint64_t target);
    void instruction_line(std::uint64_t pos, std::span<const std::uint8_t> bytes, std::string_view text);
    void made_label_line(std::uint64_t at, std::uint64_t offset, std::string_view inside);
    void write_held();
    bool label_at(std::uint64_t offset) const {
        const auto by = [](const label& l, std::uint64_t o) { return l.offset < o; };
        const auto p = std::lower_bound(s_.labels.begin(), s_.labels.end(), offset, by);
        return (p != s_.labels.end() && p->offset == offset && p->name.shown != 0) ||
               std::binary_search(made_.begin(), made_.end(), offset);
    }
    void append_label(line_buffer& text, std::uint64_t offset) const;
    bool public_here(std::uint64_t offset) const;
    std::size_t next_label_ = 0;
    std::size_t next_line_ = 0;
    std::size_t next_note_ = 0;
    line_buffer line_;
    json_line j_;
    std::vector<symbolic_field> symbols_;
};

// Whether the section is shown, and as what code: a segment by its SEGDEF's
// class and use32 bit, a COMDAT by its allocation (or its base segment's).
bool section_writer::choose() {
    const segment_value* v = nullptr;
    if (!s_.comdat) {
        v = module_segment(s_.index);
        if (v == nullptr) return disassembly_options.all;
        length_ = v->length();
    } else {
        length_ = ~std::uint64_t{0};
        switch (s_.allocation) {
            case 1: code_ = true; break;
            case 2: break;
            case 3: code_ = true; use32_ = true; break;
            case 4: use32_ = true; break;
            default: v = module_segment(s_.base_segment); break;
        }
    }
    if (v != nullptr) {
        const std::uint16_t index = s_.comdat ? s_.base_segment : s_.index;
        const auto it = all_.find(index);
        code_ = named_code(index) || (it != all_.end() && it->second.reached);
        use32_ = v->use32();
    }
    digits_ = use32_ || (length_ > 0x10000 && !s_.comdat) ? 8 : 4;
    return code_ || disassembly_options.all;
}

void section_writer::header() {
    if (as_json) {
        json_start("section");
        const segment_value* v = s_.comdat ? nullptr : module_segment(s_.index);
        if (v != nullptr) {
            json_name(j_, "class", module_entry(namdef, v->class_name));
            j_.number("length", v->length());
        }
        j_.boolean("use32", use32_);
        j_.boolean("code", code_);
        json_out();
        return;
    }
    line_ += '\n';
    line_ += "Disassembly of ";
    append_view_place(line_);
    if (s_.comdat) {
        line_ += ", COMDAT ";
        append_view_symbol(line_, module_entry(namdef, s_.index));
    } else {
        line_ += ", segment ";
        const segment_value* v = module_segment(s_.index);
        if (v == nullptr) {
            line_ += "#";
            append_decimal(line_, s_.index);
            line_ += " (no SEGDEF defines it)";
        } else {
            append_view_name(line_, module_entry(segdef_table, s_.index));
            line_ += ", class ";
            append_view_name(line_, module_entry(namdef, v->class_name));
            line_ += ", length ";
            append_hex_number(line_, v->length());
        }
    }
    line_ += use32_ ? ", 32-bit" : ", 16-bit";
    line_ += code_ ? " code:" : " data:";
    out();
}

void section_writer::offset_column(std::uint64_t offset) { append_hex(line_, offset, offset >> 32 ? 9 : digits_); }

void section_writer::json_start(std::string_view kind) {
    j_.start(kind);
    const view_place_value& place = view_place();
    j_.put_key("file");
    j_.put_bytes(reinterpret_cast<const std::uint8_t*>(place.file.data()), place.file.size());
    if (place.module != 0) j_.number("module", place.module);
    if (s_.comdat) {
        json_name(j_, "comdat", module_entry(namdef, s_.index));
    } else if (module_segment(s_.index) == nullptr) {
        j_.number("segment_index", s_.index);
    } else {
        json_name(j_, "segment", module_entry(segdef_table, s_.index));
    }
}

// A fix-up's keys: its place in the segment, its location kind and mode,
// its target as text and its frame where it is not the target's own.
void section_writer::json_fixup(const placed_fixup& f, const std::string& target) {
    j_.number("offset", f.place);
    j_.word("location", location_types[f.value.location_type].key);
    j_.word("mode", f.segment_relative ? "segment" : "self");
    json_text(j_, "target", target);
    const std::string frame_words = frame_text(f);
    std::string_view frame = frame_words;
    if (frame.starts_with("frame ")) frame.remove_prefix(6);
    if (!frame.empty()) json_text(j_, "frame", frame);
    if (f.emulator) j_.boolean("emulator", true);
}

void section_writer::json_instruction(std::uint64_t pos, std::span<const std::uint8_t> bytes, std::string_view text,
                                      std::uint64_t next, std::span<const std::uint8_t> run, std::uint64_t start) {
    json_start("instruction");
    j_.number("offset", pos);
    j_.hex("bytes", bytes.data(), bytes.size());
    json_text(j_, "text", text);
    j_.open_array("fixups");
    while (next_fixup_ < s_.fixups.size() && s_.fixups[next_fixup_].place < next) {
        placed_fixup& f = s_.fixups[next_fixup_++];
        j_.open_object();
        json_fixup(f, text_of(f, run, start));
        j_.close_object();
    }
    j_.close_array();
    json_out();
}

void section_writer::made_label_line(std::uint64_t at, std::uint64_t offset, std::string_view inside) {
    if (as_json) {
        line_buffer name;
        append_label(name, at);
        json_start("label");
        j_.number("offset", at);
        json_text(j_, "name", name.view());
        json_out();
        return;
    }
    append_label(line_, at);
    line_ += ':';
    if (!inside.empty() && at != offset) {
        line_ += " ; at ";
        offset_column(at);
        line_ += inside;
    }
    out();
}

void section_writer::marks_up_to(std::uint64_t offset, std::string_view inside) {
    while (next_note_ < s_.notes.size() && s_.notes[next_note_].offset <= offset) {
        const note& n = s_.notes[next_note_++];
        if (as_json) {
            json_note(n.offset, n.text);
            continue;
        }
        line_ += n.text;
        out();
    }
    for (;;) {
        const bool more_public = next_label_ < s_.labels.size() && s_.labels[next_label_].offset <= offset;
        const bool more_made = next_made_ < made_.size() && made_[next_made_] <= offset;
        if (!more_public && !more_made) break;
        if (more_made && (!more_public || made_[next_made_] < s_.labels[next_label_].offset)) {
            made_label_line(made_[next_made_++], offset, inside);
            continue;
        }
        const label& l = s_.labels[next_label_++];
        if (l.name.shown == 0) continue;
        if (as_json) {
            json_start("label");
            j_.number("offset", l.offset);
            json_name(j_, "name", l.name);
            json_out();
            continue;
        }
        append_view_symbol_name_text(line_, l.name);
        line_ += ':';
        if (!inside.empty() && l.offset != offset) {
            line_ += " ; at ";
            offset_column(l.offset);
            line_ += inside;
        }
        out();
    }
    label_end_ = held_.size();
    while (next_line_ < s_.lines.size() && s_.lines[next_line_].offset <= offset) {
        const line_mark& m = s_.lines[next_line_++];
        if (as_json) {
            json_start("line_number");
            j_.number("offset", m.offset);
            j_.number("line", m.line);
            json_out();
            continue;
        }
        line_ += "; line ";
        append_decimal(line_, m.line);
        out();
    }
}

// The location's bytes in the data before the fix-up, as a number (the
// value that the linker adds the target's to).
std::uint64_t section_writer::contents(const placed_fixup& f, std::span<const std::uint8_t> bytes,
                                       std::uint64_t start) {
    std::uint64_t value = 0;
    const std::uint64_t at = f.place - start;
    unsigned size = f.value.location_size;
    if (f.value.location_type == 3 || f.value.location_type == 11) size -= 2;  // the pointer's offset
    if (f.value.location_type == 2) return 0;
    for (unsigned k = 0; k < size && at + k < bytes.size(); ++k) value |= std::uint64_t{bytes[at + k]} << (8 * k);
    return value;
}

// The target by name: the external, segment or group (or a frame number),
// with the displacement and the location's own contents added; a base
// location names the target's segment or group as "seg NAME".
std::string section_writer::target_text(const placed_fixup& f, std::uint64_t added) {
    line_buffer text;
    const resolved_fixup& r = f.value;
    if (r.location_type == 2) text += "seg ";
    const std::uint16_t index = static_cast<std::uint16_t>(r.target_datum);
    switch (r.target_method < 0 ? -1 : r.target_method & 3) {
        case 0:
            if (module_segment(index) == nullptr) {
                text += "segment #";
                append_decimal(text, index);
            } else {
                append_target_name(text, module_entry(segdef_table, index), false, as_json);
            }
            break;
        case 1:
            append_entry_or_number(text, grpdef_table, index, "group #", as_json);
            break;
        case 2:
            append_entry_or_number(text, extdef_table, index, "external #", as_json);
            break;
        case 3:
            text += "frame ";
            append_hex_number(text, r.target_datum);
            break;
        default:
            text += "an undefined target thread";
            break;
    }
    const std::uint64_t total = (std::uint64_t{r.displacement} + added) & 0xFFFFFFFFu;
    // A place in a segment of the module is written by its label: the
    // public standing there, or the name made for the place.
    const segment_value* target = module_segment(index);
    if (r.location_type != 2 && r.target_method >= 0 && (r.target_method & 3) == 0 && target != nullptr &&
        total < target->length()) {
        text.clear();
        const label* l = public_at(index, total);
        if (l != nullptr && l->offset == total) {
            append_target_name(text, l->name, true, as_json);
        } else {
            append_made_name(text, module_entry(segdef_table, index), total, segment_digits(*target));
        }
        return std::string(text.view());
    }
    // Else the target and its addend, negative where the location's top bit
    // says so (a 16-bit location wraps at 64K).
    if (r.location_type != 2 && total != 0) {
        const unsigned bits = r.location_size >= 4 && r.location_type != 3 ? 32 : 16;
        const std::uint64_t top = std::uint64_t{1} << bits;
        if (total < top && (total & (top >> 1)) != 0) {
            text += '-';
            append_hex_number(text, top - total);
        } else {
            text += '+';
            append_hex_number(text, total);
        }
    }
    return std::string(text.view());
}

// The last public of the segment at or before `offset`, or nullptr.
const label* section_writer::public_at(std::uint16_t segment, std::uint64_t offset) const {
    const auto it = all_.find(segment);
    if (it == all_.end()) return nullptr;
    const std::vector<label>& labels = it->second.labels;
    const auto after = std::upper_bound(labels.begin(), labels.end(), offset,
                                        [](std::uint64_t o, const label& l) { return o < l.offset; });
    return after == labels.begin() ? nullptr : &*std::prev(after);
}

// The label at `offset` of this section: the public standing there, or the
// name made for it.
void section_writer::append_label(line_buffer& text, std::uint64_t offset) const {
    const auto by = [](const label& l, std::uint64_t o) { return l.offset < o; };
    for (auto p = std::lower_bound(s_.labels.begin(), s_.labels.end(), offset, by);
         p != s_.labels.end() && p->offset == offset; ++p) {
        if (p->name.shown != 0) {
            append_target_name(text, p->name, true, as_json);
            return;
        }
    }
    append_made_name(text, module_entry(s_.comdat ? namdef : segdef_table, s_.index), offset, digits_);
}

// The frame, when it is not the one the target gives (F5), nor the target
// segment itself (F0, or F4 for a target in the location's segment): a
// group frame is always shown, since it makes the offset the group's.
std::string section_writer::frame_text(const placed_fixup& f) {
    const resolved_fixup& r = f.value;
    const std::uint16_t index = r.frame_datum;
    const bool segment_target = r.target_method >= 0 && (r.target_method & 3) == 0;
    line_buffer text;
    switch (r.frame_method) {
        case 5:
            return {};
        case 4:
            if (segment_target && r.target_datum == r.data_segment) return {};
            text += "frame of the location's segment";
            break;
        case 0:
            if (segment_target && r.target_datum == index) return {};
            text += "frame ";
            append_entry_or_number(text, segdef_table, index, "segment #", as_json);
            break;
        case 1: {
            text += "frame ";
            append_entry_or_number(text, grpdef_table, index, "group #", as_json);
            break;
        }
        case 2:
            text += "frame ";
            append_entry_or_number(text, extdef_table, index, "external #", as_json);
            break;
        case 3:
            text += "frame ";
            append_hex_number(text, index);
            break;
        case -1:
            text += "frame of an undefined thread";
            break;
        default:
            text += "frame method ";
            append_decimal(text, static_cast<unsigned>(r.frame_method));
            break;
    }
    return std::string(text.view());
}

void section_writer::fixup_line(const placed_fixup& f, std::string_view where) {
    line_.append(8, ' ');
    offset_column(f.place);
    line_ += ": fix-up ";
    if (!f.segment_relative) line_ += "self-relative ";
    line_ += location_types[f.value.location_type].name;
    line_ += ' ';
    line_ += where;
    if (f.emulator) line_ += " (floating-point emulator)";
    std::string frame = frame_text(f);
    if (!frame.empty()) {
        line_ += ", ";
        line_ += frame;
    }
    out();
}

// The fix-ups whose location begins before `offset` and that no data
// showed: they lie where no data record gives bytes.
void section_writer::fixups_before(std::uint64_t offset, bool outside) {
    while (next_fixup_ < s_.fixups.size() && s_.fixups[next_fixup_].place < offset) {
        const placed_fixup& f = s_.fixups[next_fixup_++];
        std::string target = target_text(f, 0);
        if (as_json) {
            json_start("fixup");
            json_fixup(f, target);
            j_.boolean("outside_data", true);
            json_out();
            continue;
        }
        if (outside) target += " (outside the segment's data)";
        fixup_line(f, target);
    }
}

void section_writer::gap(std::uint64_t start, std::uint64_t end) {
    marks_up_to(start);
    if (as_json) {
        json_start("gap");
        j_.number("offset", start);
        j_.number("length", end - start);
        json_out();
        fixups_before(end, true);
        return;
    }
    offset_column(start);
    line_ += ": gap of ";
    append_hex_number(line_, end - start);
    line_ += " bytes that no data record gives";
    out();
    // The labels in the gap, each with its place.
    if (end != 0) marks_up_to(end - 1, ", in the gap above");
    fixups_before(end, true);
}

// Data, up to 8 bytes a line, each fix-up on a line of its own: an offset
// or a base as dw (dd for a 32-bit offset) of its target, so that a jump
// table reads as its entries.
void section_writer::data_bytes(std::uint64_t start, std::span<const std::uint8_t> bytes,
                                std::span<const std::uint8_t> run, std::uint64_t run_start) {
    std::size_t fixup = next_fixup_;
    for (std::size_t k = 0; k < bytes.size();) {
        std::size_t n = std::min<std::size_t>(8, bytes.size() - k);
        while (fixup < s_.fixups.size() && s_.fixups[fixup].place < start + k) ++fixup;
        placed_fixup* whole = nullptr;
        if (fixup < s_.fixups.size() && s_.fixups[fixup].place < start + k + n) {
            placed_fixup& f = s_.fixups[fixup];
            if (f.place > start + k) {
                n = static_cast<std::size_t>(f.place - (start + k));
            } else {
                const unsigned size = f.value.location_size;
                const unsigned type = f.value.location_type;
                if (size != 0 && k + size <= bytes.size() && !f.emulator &&
                    (type == 1 || type == 2 || type == 5 || type == 9 || type == 13))
                    whole = &f;
                n = std::min<std::size_t>(std::max(1u, size), bytes.size() - k);
            }
        }
        line_buffer text;
        if (whole != nullptr) {
            text += whole->value.location_size == 4 ? "dd " : "dw ";
            text += text_of(*whole, run, run_start);
        } else {
            append_db(text, bytes.subspan(k, n), true, true);
        }
        if (as_json) {
            json_instruction(start + k, bytes.subspan(k, n), text.view(), start + k + n, run, run_start);
            k += n;
            continue;
        }
        offset_column(start + k);
        line_ += ": ";
        for (std::size_t j = 0; j < n; ++j) {
            append_hex2(line_, bytes[k + j]);
            line_ += ' ';
        }
        line_.append(n < 8 ? 3 * (8 - n) + 1 : 1, ' ');
        line_ += text.view();
        out();
        k += n;
        // The fix-ups of the line, under it.
        while (next_fixup_ < s_.fixups.size() && s_.fixups[next_fixup_].place < start + k) {
            placed_fixup& f = s_.fixups[next_fixup_++];
            fixup_line(f, text_of(f, run, run_start));
        }
    }
}

// Whether `size` bytes at `at` of an instruction lie inside one of its
// operand fields: the displacement, an immediate, or a far pointer's two
// immediates together.
bool in_operand_field(const instruction_fields& fields, std::uint64_t at, std::uint64_t size) {
    auto inside = [&](std::uint64_t offset, std::uint64_t field_size) {
        return field_size != 0 && at >= offset && at + size <= offset + field_size;
    };
    const operand_field& i0 = fields.immediate[0];
    const operand_field& i1 = fields.immediate[1];
    return inside(fields.displacement.offset, fields.displacement.size) || inside(i0.offset, i0.size) ||
           inside(i1.offset, i1.size) ||
           (i1.size != 0 && i0.offset + i0.size == i1.offset && inside(i0.offset, i0.size + i1.size));
}

void section_writer::instruction_line(std::uint64_t pos, std::span<const std::uint8_t> bytes, std::string_view text) {
    offset_column(pos);
    line_ += ": ";
    // Each byte in hex and a space, in a column of at least 8 bytes, then a
    // space.
    const std::size_t n = bytes.size();
    char* at = line_.extend(3 * std::max<std::size_t>(n, 8) + 1);
    for (std::size_t k = 0; k < n; ++k) {
        std::memcpy(at + 3 * k, hex_pairs[bytes[k]].data(), 2);
        at[3 * k + 2] = ' ';
    }
    std::memset(at + 3 * n, ' ', 3 * (std::max<std::size_t>(n, 8) - n) + 1);
    line_ += text;
    out();
}

std::string_view section_writer::name_known(void* context, std::uint64_t target) {
    auto& w = *static_cast<section_writer*>(context);
    bool named = false;
    const auto by = [](const label& l, std::uint64_t o) { return l.offset < o; };
    const auto p = std::lower_bound(w.s_.labels.begin(), w.s_.labels.end(), target, by);
    if (p != w.s_.labels.end() && p->offset == target) {
        named = p->name.shown != 0;
    } else if (std::binary_search(w.s_.starts.begin(), w.s_.starts.end(), target)) {
        named = true;
    } else if (target <= w.branch_pos_ && target < w.length_) {
        // A place passed (or this instruction's own): labelled by this
        // branch where an instruction or data line began there.
        named = w.is_bound(target);
    }
    if (!named) return {};
    line_buffer name;
    w.append_label(name, target);
    w.branch_name_.assign(name.view());
    return w.branch_name_;
}

std::string_view section_writer::name_final(void* context, std::uint64_t target) {
    auto& w = *static_cast<section_writer*>(context);
    if (!w.label_at(target)) return {};
    line_buffer name;
    w.append_label(name, target);
    w.branch_name_.assign(name.view());
    return w.branch_name_;
}

void section_writer::write_run(std::uint64_t start, std::uint64_t end, std::span<const std::uint8_t> bytes) {
    std::uint64_t pos = start;
    instruction_fields fields;
    line_buffer text;
    while (pos < end) {
        marks_up_to(pos, ", inside the instruction above");
        fixups_before(pos, false);
        if (code_) bounds_.push_back({pos, label_end_});
        const std::span<const std::uint8_t> here = bytes.subspan(pos - start);
        // The fix-ups that begin within an instruction's reach: each is a
        // candidate for a symbolic operand.
        symbols_.clear();
        std::size_t last = next_fixup_;
        const std::uint64_t reach = std::min<std::uint64_t>(pos + longest_instruction, end);
        while (last < s_.fixups.size() && s_.fixups[last].place < reach) ++last;
        for (std::size_t k = next_fixup_; k < last; ++k) {
            placed_fixup& f = s_.fixups[k];
            if (f.emulator || f.value.location_size == 0 || f.value.location_type == 0 ||
                f.value.location_type == 4)
                continue;
            symbols_.push_back({static_cast<std::uint8_t>(f.place - pos),
                                static_cast<std::uint8_t>(f.value.location_size), text_of(f, bytes, start)});
            // An offset and a base fix-up of one target side by side are a
            // far pointer to it, written by the offset's name alone.
            if (k + 1 >= last) continue;
            const resolved_fixup& o = f.value;
            const resolved_fixup& b = s_.fixups[k + 1].value;
            if ((o.location_type == 1 || o.location_type == 9) && b.location_type == 2 &&
                s_.fixups[k + 1].place == f.place + o.location_size && o.target_method == b.target_method &&
                o.target_datum == b.target_datum && f.segment_relative) {
                symbols_.push_back({static_cast<std::uint8_t>(f.place - pos),
                                    static_cast<std::uint8_t>(o.location_size + 2), f.text});
            }
        }
        text.clear();
        std::size_t length = 0;
        // A branch ahead to a place that may yet have a label is written
        // without a name, and again at the end where it has one.
        bool ahead = false;
        if (code_) {
            branch_pos_ = pos;
            branch_name_.clear();
            length = decode_instruction(here, use32_, pos, symbols_, text, fields, {&name_known, this});
            if (length != 0 && fields.relative_branch) {
                const std::uint64_t target = fields.branch_target;
                branches_.push_back(target);
                ahead = branch_name_.empty() && target > pos && target < length_;
            }
        }
        // Bytes that do not decode, and an instruction with a fix-up that
        // runs past its end, are shown as data: up to the end of every
        // fix-up that begins in them.
        std::uint64_t next = pos + (length == 0 ? 1 : length);
        // Data, not code: up to 8 bytes a line, each line ending before the
        // next fix-up, label or line number.
        if (!code_) {
            next = std::min<std::uint64_t>(pos + 8, end);
            if (next_fixup_ < s_.fixups.size() && s_.fixups[next_fixup_].place > pos)
                next = std::min(next, s_.fixups[next_fixup_].place);
            if (next_label_ < s_.labels.size()) next = std::min(next, std::max(pos + 1, s_.labels[next_label_].offset));
            if (next_made_ < made_.size()) next = std::min(next, std::max(pos + 1, made_[next_made_]));
            if (next_line_ < s_.lines.size()) next = std::min(next, std::max(pos + 1, s_.lines[next_line_].offset));
        }
        bool as_data = length == 0;
        // A fix-up inside a decoded instruction where none of its operand
        // fields is (a jump table's entry read as an opcode and a ModR/M
        // byte) says that the bytes up to its end are data, not code.
        for (std::size_t k = next_fixup_; length != 0 && k < s_.fixups.size() && s_.fixups[k].place < next; ++k) {
            const placed_fixup& f = s_.fixups[k];
            const std::uint64_t size = std::max(1u, f.value.location_size);
            if (!f.emulator && !in_operand_field(fields, f.place - pos, size)) {
                next = std::min(f.place + size, end);
                as_data = true;
                break;
            }
        }
        for (std::size_t k = next_fixup_; k < s_.fixups.size() && s_.fixups[k].place < next; ++k) {
            const placed_fixup& f = s_.fixups[k];
            const std::uint64_t f_end = f.place + std::max(1u, f.value.location_size);
            if (!f.emulator && f_end > next) {
                next = std::min(f_end, end);
                as_data = true;
            }
        }
        // Decoding starts afresh at every public and fix-up target: the
        // bytes before one that an instruction would run over are data.
        if (code_) {
            while (next_start_ < s_.starts.size() && s_.starts[next_start_] <= pos) ++next_start_;
            if (next_start_ < s_.starts.size() && s_.starts[next_start_] < next) {
                next = s_.starts[next_start_];
                as_data = true;
            }
        }
        if (ahead && !as_data) {
            branch_ahead& b = deferred_.emplace_back();
            b.pos = pos;
            b.target = fields.branch_target;
            b.next = next;
            b.fixup = next_fixup_;
            b.text_begin = held_.size();
            b.symbols_begin = ahead_symbols_.size();
            b.symbols_count = symbols_.size();
            ahead_symbols_.insert(ahead_symbols_.end(), symbols_.begin(), symbols_.end());
            b.length = static_cast<std::uint8_t>(next - pos);
            std::copy_n(here.begin(), b.length, b.bytes.begin());
        }
        if (as_json && !as_data) {
            json_instruction(pos, here.first(next - pos), text.view(), next, bytes, start);
        } else if (as_data) {
            data_bytes(pos, here.first(next - pos), bytes, start);
        } else {
            instruction_line(pos, here.first(length), text.view());
        }
        if (ahead && !as_data) deferred_.back().text_end = held_.size();
        while (next_fixup_ < s_.fixups.size() && s_.fixups[next_fixup_].place < next) {
            placed_fixup& f = s_.fixups[next_fixup_++];
            fixup_line(f, text_of(f, bytes, start));
        }
        pos = next;
    }
}

void section_writer::write() {
    if (!choose()) return;
    auto by_offset = [](const auto& a, const auto& b) { return a.offset < b.offset; };
    std::stable_sort(s_.lines.begin(), s_.lines.end(), by_offset);
    std::stable_sort(s_.notes.begin(), s_.notes.end(), by_offset);
    std::stable_sort(s_.fixups.begin(), s_.fixups.end(),
                     [](const placed_fixup& a, const placed_fixup& b) { return a.place < b.place; });
    // The labels made for the fix-ups' targets and the publics' places (the
    // starts are sorted, each once); the branches' come at the end.
    held_.clear();
    bounds_.clear();
    made_.assign(s_.starts.begin(), s_.starts.end());
    std::erase_if(made_, [&](std::uint64_t o) { return public_here(o); });
    header();
    holding_ = code_;
    write_runs();
    if (holding_) write_held();
}

bool section_writer::public_here(std::uint64_t offset) const {
    const auto by = [](const label& l, std::uint64_t x) { return l.offset < x; };
    const auto p = std::lower_bound(s_.labels.begin(), s_.labels.end(), offset, by);
    return p != s_.labels.end() && p->offset == offset;
}

// The end of a code section: the labels that its branches made, each where
// an instruction or data line begins and no public or other label stands,
// are put in their places of the held text, after that place's other labels;
// a branch ahead to one of them is written again with its name.
void section_writer::write_held() {
    holding_ = false;
    std::vector<std::uint64_t> added;
    for (const std::uint64_t target : branches_) {
        if (target < length_ && is_bound(target)) added.push_back(target);
    }
    std::sort(added.begin(), added.end());
    added.erase(std::unique(added.begin(), added.end()), added.end());
    std::erase_if(added, [&](std::uint64_t o) {
        return public_here(o) || std::binary_search(made_.begin(), made_.end(), o);
    });
    const std::size_t main_end = held_.size();
    std::vector<std::uint64_t> all;
    all.reserve(made_.size() + added.size());
    std::merge(made_.begin(), made_.end(), added.begin(), added.end(), std::back_inserter(all));
    made_ = std::move(all);
    // The pieces put in, as a place in the held text, the text from the end
    // of the held text that goes there, and the text that it stands for (0
    // for a label line put in).
    struct edit {
        std::size_t at = 0;
        std::size_t replaced = 0;
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    std::vector<edit> edits;
    edits.reserve(added.size());
    holding_ = true;
    for (const std::uint64_t at : added) {
        const auto b = std::lower_bound(bounds_.begin(), bounds_.end(), at,
                                        [](const bound& x, std::uint64_t o) { return x.first < o; });
        const std::size_t begin = held_.size();
        made_label_line(at, at, {});
        edits.push_back({b->second, 0, begin, held_.size()});
    }
    instruction_fields fields;
    line_buffer text;
    for (const branch_ahead& b : deferred_) {
        if (!label_at(b.target)) continue;
        text.clear();
        const std::span<const std::uint8_t> code(b.bytes.data(), b.length);
        const std::span<const symbolic_field> symbols(ahead_symbols_.data() + b.symbols_begin, b.symbols_count);
        decode_instruction(code, use32_, b.pos, symbols, text, fields, {&name_final, this});
        const std::size_t begin = held_.size();
        if (as_json) {
            next_fixup_ = b.fixup;
            json_instruction(b.pos, code, text.view(), b.next, {}, 0);
        } else {
            instruction_line(b.pos, code, text.view());
        }
        edits.push_back({b.text_begin, b.text_end - b.text_begin, begin, held_.size()});
    }
    holding_ = false;
    // A label line put in where a branch's line begins goes before it.
    std::stable_sort(edits.begin(), edits.end(), [](const edit& a, const edit& b) {
        return a.at < b.at || (a.at == b.at && a.replaced == 0 && b.replaced != 0);
    });
    const std::string_view held = held_;
    std::size_t done = 0;
    for (const edit& e : edits) {
        if (e.at > done) write_view_line(held.substr(done, e.at - done));
        write_view_line(held.substr(e.begin, e.end - e.begin));
        done = e.at + e.replaced;
    }
    if (main_end > done) write_view_line(held.substr(done, main_end - done));
    held_.clear();
    bounds_.clear();
}

void section_writer::write_runs() {
    if (s_.pieces.empty()) {
        marks_up_to(~std::uint64_t{0});
        line_ += "; no data record gives this ";
        line_ += s_.comdat ? "COMDAT's" : "segment's";
        line_ += " bytes";
        if (as_json) {
            json_note(0, line_.view());
            line_.clear();
        } else {
            out();
        }
        fixups_before(~std::uint64_t{0}, true);
        return;
    }
    std::vector<std::uint8_t> joined;
    std::uint64_t covered = 0;
    auto it = s_.pieces.begin();
    while (it != s_.pieces.end()) {
        // A run of pieces that follow one another without a gap.
        const std::uint64_t start = it->first;
        if (start >= length_) break;
        std::uint64_t end = it->second.end;
        auto last = std::next(it);
        while (last != s_.pieces.end() && last->first == end && end < length_) {
            end = last->second.end;
            ++last;
        }
        const std::uint64_t cut_end = std::min(end, length_);
        if (start > covered) gap(covered, start);
        std::span<const std::uint8_t> bytes;
        if (std::next(it) == last) {
            bytes = {it->second.bytes, static_cast<std::size_t>(cut_end - start)};
        } else {
            joined.clear();
            for (auto p = it; p != last; ++p) {
                const std::uint64_t p_end = std::min(p->second.end, cut_end);
                if (p->first >= p_end) break;
                joined.insert(joined.end(), p->second.bytes, p->second.bytes + (p_end - p->first));
            }
            bytes = joined;
        }
        write_run(start, cut_end, bytes);
        covered = cut_end;
        if (end > length_) {
            line_ += "; the data beyond the segment's length ";
            append_hex_number(line_, length_);
            line_ += " is not shown";
            if (as_json) {
                json_note(length_, line_.view());
                line_.clear();
            } else {
                out();
            }
        }
        it = last;
    }
    if (!s_.comdat && covered < length_) gap(covered, length_);
    marks_up_to(~std::uint64_t{0});
    fixups_before(~std::uint64_t{0}, true);
}

// The `size` bytes at `place` of a section's data, as a little-endian number
// (bytes that no data record gives count as 0).
std::uint64_t stored_value(const section& s, std::uint64_t place, unsigned size) {
    std::uint64_t value = 0;
    for (unsigned k = 0; k < size; ++k) {
        const std::uint64_t at = place + k;
        auto it = s.pieces.upper_bound(at);
        if (it == s.pieces.begin()) continue;
        --it;
        if (at < it->second.end) value |= std::uint64_t{it->second.bytes[at - it->first]} << (8 * k);
    }
    return value;
}

// The segments that the code reaches with a near or far call or jump to a
// place in them (a fix-up on the operand of E8, E9, 9A or EA), and the start
// address's: code too, and what they reach in turn.
void disassembly::find_reached() {
    std::vector<std::uint16_t> work;
    auto reach = [&](std::uint32_t index) {
        if (index == 0 || index > 0xFFFFu || module_segment(static_cast<std::uint16_t>(index)) == nullptr) return;
        section& t = segment_section(static_cast<std::uint16_t>(index));
        if (t.reached || named_code(t.index)) return;
        t.reached = true;
        work.push_back(t.index);
    };
    if (start_segment != 0) {
        reach(start_segment);
        segment_section(start_segment).starts.push_back(start_offset);
    }
    for (auto& [key, s] : sections) {
        if (!s.comdat && named_code(s.index)) work.push_back(s.index);
    }
    auto branches = [&](const section& s) {
        for (const placed_fixup& f : s.fixups) {
            const resolved_fixup& r = f.value;
            if (f.place == 0 || r.target_method < 0 || (r.target_method & 3) != 0) continue;
            const std::uint64_t opcode = stored_value(s, f.place - 1, 1);
            const bool far = (r.location_type == 3 || r.location_type == 11) && (opcode == 0x9A || opcode == 0xEA);
            const bool near = (r.location_type == 1 || r.location_type == 9) && !f.segment_relative &&
                              (opcode == 0xE8 || opcode == 0xE9);
            if (far || near) reach(r.target_datum);
        }
    };
    // The COMDATs of code are looked at once, then each segment found.
    for (auto& [key, s] : sections) {
        if (s.comdat && (s.allocation == 1 || s.allocation == 3 || (s.allocation == 0 && named_code(s.base_segment))))
            branches(s);
    }
    while (!work.empty()) {
        const std::uint16_t index = work.back();
        work.pop_back();
        const auto it = sections.find(index);
        if (it != sections.end()) branches(it->second);
    }
}

void disassembly::finish() {
    // A code segment that no data record gives bytes is shown too, with a
    // line that says so.
    for (std::size_t slot = module_has_segments ? segdef_table.module_start : segdef_table.count; slot < segdef_table.count; ++slot) {
        const auto index = static_cast<std::uint16_t>(slot - segdef_table.module_start + 1u);
        if (sections.find(index) == sections.end() && named_code(index)) segment_section(index);
    }
    find_reached();
    auto by_offset = [](const label& a, const label& b) { return a.offset < b.offset; };
    for (auto& [key, s] : sections) {
        std::stable_sort(s.labels.begin(), s.labels.end(), by_offset);
        for (const label& l : s.labels) s.starts.push_back(l.offset);
    }
    // Each offset fix-up to a place in a segment of the module, by its
    // displacement and the location's contents, is a place where decoding
    // starts.
    for (auto& [key, s] : sections) {
        for (const placed_fixup& f : s.fixups) {
            const resolved_fixup& r = f.value;
            if (r.target_method < 0 || (r.target_method & 3) != 0 || r.target_datum > 0xFFFFu) continue;
            const unsigned type = r.location_type;
            if (type != 1 && type != 3 && type != 5 && type != 9 && type != 11 && type != 13) continue;
            const auto target = sections.find(r.target_datum);
            if (target == sections.end()) continue;
            const unsigned size = type == 3 || type == 11 ? r.location_size - 2 : r.location_size;
            const std::uint64_t offset = (std::uint64_t{r.displacement} + stored_value(s, f.place, size)) &
                                         (size == 2 ? 0xFFFFu : 0xFFFFFFFFu);
            target->second.starts.push_back(offset);
        }
    }
    for (auto& [key, s] : sections) {
        std::sort(s.starts.begin(), s.starts.end());
        s.starts.erase(std::unique(s.starts.begin(), s.starts.end()), s.starts.end());
    }
    for (auto& [key, s] : sections) section_writer(s, sections).write();
    reset();
}

disassembly the_view;

}  // namespace

void append_db(line_buffer& text, std::span<const std::uint8_t> bytes, bool strings, bool backslash_in_strings) {
    text += "db ";
    auto printable = [backslash_in_strings](std::uint8_t c) {
        return c >= 0x20 && c < 0x7F && c != '\'' && (backslash_in_strings || c != '\\');
    };
    for (std::size_t j = 0; j < bytes.size();) {
        std::size_t run = 0;
        while (strings && j + run < bytes.size() && printable(bytes[j + run])) ++run;
        if (j != 0) text += ", ";
        if (run >= 3) {
            text += '\'';
            text += std::string_view(reinterpret_cast<const char*>(bytes.data() + j), run);
            text += '\'';
            j += run;
            continue;
        }
        text += "0x";
        append_hex2(text, bytes[j]);
        ++j;
    }
}


view& disassembly_view() { return the_view; }

void expand_iterated_data(const iterated_data& data, std::vector<std::uint8_t>& out, std::uint64_t room, bool& cut) {
    for (std::size_t k = 0; k < data.blocks.size() && !cut;) {
        if (data.blocks[k].parent != iterated_block::no_parent) {
            ++k;
            continue;
        }
        k = expansion::expand(data, k, out, room, cut);
    }
}

bool disassembler_available() { return decoder_ready(); }
std::string_view disassembler_failure() { return decoder_failure(); }

}  // namespace modpeek
