#include "views/json.hpp"
#include "views/json_words.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input/cursor.hpp"
#include "output/json_line.hpp"
#include "records/comments/comment_record.hpp"
#include "records/context.hpp"
#include "records/data/backpatch.hpp"
#include "records/data/comdat_record.hpp"
#include "records/data/data_state.hpp"
#include "records/data/fixup.hpp"
#include "records/data/iterated.hpp"
#include "records/data/location_types.hpp"
#include "records/debug/alias_record.hpp"
#include "records/debug/block_records.hpp"
#include "records/debug/line_numbers.hpp"
#include "records/debug/overlay_records.hpp"
#include "records/defs/externals.hpp"
#include "records/defs/names.hpp"
#include "records/defs/tables.hpp"
#include "records/defs/typdef_record.hpp"
#include "records/publics/public_record.hpp"
#include "records/record_types.hpp"
#include "records/check/check.hpp"
#include "core/options.hpp"
#include "library/extended_dictionary.hpp"
#include "library/layout.hpp"
#include "views/diagnostic.hpp"
#include "views/runner.hpp"
#include "views/view_json.hpp"
#include "output/writer.hpp"

namespace modpeek {

namespace {

// The bytes of a counted name, all of them (NUL bytes included), as far as
// the block that holds it goes.
void put_name(json_line& j, std::string_view key, name_ref name) {
    const std::span<const std::uint8_t> b = name_bytes(name);
    j.bytes(key, b.empty() ? nullptr : b.data(), b.size());
}

void put_entry_name(json_line& j, std::string_view key, const definition_table& table, std::uint16_t index);

// An index and, under `name_key`, the name of the entry it names, or null
// for 0 and for an index past the table's entries.
void put_index(json_line& j, std::string_view index_key, std::string_view name_key, const definition_table& table,
               std::uint16_t index) {
    j.number(index_key, index);
    put_entry_name(j, name_key, table, index);
}

void put_span(json_line& j, std::string_view key, std::span<const std::uint8_t> s) {
    j.bytes(key, s.empty() ? nullptr : s.data(), s.size());
}

// The file's bytes from `at`, `n` of them, cut at the image's end, in hex.
void put_image_hex(json_line& j, std::string_view key, image_pos at, image_pos n) {
    const std::span<const std::uint8_t> s = image_bytes(at, n);
    j.hex(key, s.empty() ? nullptr : s.data(), s.size());
}

void put_base(json_line& j, const base_value& base) {
    j.open_object("base");
    put_index(j, "group_index", "group", grpdef_table, base.group);
    put_index(j, "segment_index", "segment", segdef_table, base.segment);
    if (base.has_frame()) j.number("frame", base.frame);
    j.close_object();
}

// PUBDEF's publics and LOCSYM's and DEBSYM's symbols: an array of their
// names (a public's demangled under --demangle), offsets and type indexes.
template <class Named>
void put_named_offsets(json_line& j, std::string_view key, const Named& items, bool symbols = false) {
    j.open_array(key);
    for (const auto& item : items) {
        j.open_object();
        put_name(j, "name", item.name);
        if (symbols) put_json_demangled(j, item.name);
        j.number("offset", item.offset);
        j.number("type_index", item.type);
        j.close_object();
    }
    j.close_array();
}

constexpr std::array<std::string_view, 8> frame_words = {
    "segment", "group", "external", "frame_number", "location", "target", "invalid", "none",
};
constexpr std::array<std::string_view, 8> target_words = {
    "segment", "group", "external", "frame_number", "segment", "group", "external", "frame_number",
};
constexpr std::array<std::string_view, 16> selection_words = {
    "no_match", "pick_any", "same_size", "exact_match", "undefined", "undefined", "undefined", "undefined",
    "undefined", "undefined", "undefined", "undefined", "undefined", "undefined", "undefined", "undefined",
};
constexpr std::array<std::string_view, 8> comment_form_words = {
    "other", "translator", "text", "pass_2_marker", "import", "export", "extension", "dependency",
};
constexpr std::array<std::string_view, 8> operand_words = {
    "none", "byte", "word", "triple", "dword", "name", "type_index", "not_a_leaf",
};
constexpr std::array<std::string_view, 3> severity_words = {"warning", "error", "note"};

// The keys and words of a fix-up that its method or type decides, put
// together once: the bulk of a large module's output is fix-ups.
struct fixup_fragments {
    std::array<std::string, 8> frame;      // ,"frame_method":N,"frame_kind":"WORD"
    std::array<std::string, 8> target;     // ,"target_method":N,"target_kind":"WORD"
    std::array<std::string, 16> location;  // ,"location_type":N,"location":"WORD"
};

const fixup_fragments& fragments() {
    static const fixup_fragments f = [] {
        fixup_fragments t;
        for (unsigned k = 0; k < 8; ++k) {
            t.frame[k] = ",\"frame_method\":" + std::to_string(k) + ",\"frame_kind\":\"" +
                         std::string(frame_words[k]) + "\"";
            t.target[k] = ",\"target_method\":" + std::to_string(k) + ",\"target_kind\":\"" +
                          std::string(target_words[k]) + "\"";
        }
        for (unsigned k = 0; k < 16; ++k)
            t.location[k] = ",\"location_type\":" + std::to_string(k) + ",\"location\":\"" +
                            std::string(location_types[k].key) + "\"";
        return t;
    }();
    return f;
}

// The name of the entry that an index names, or null for 0 and for an index
// past the table's entries.
void put_entry_name(json_line& j, std::string_view key, const definition_table& table, std::uint16_t index) {
    if (index == 0 || index > table.count) {
        j.null(key);
    } else {
        put_name(j, key, table_name(table, index));
    }
}

// A packed DOS date and time (date: year from 1980 in bits 15-9, month 8-5,
// day 4-0; time: hours 15-11, minutes 10-5, seconds / 2 in 4-0) as an ISO
// 8601 date and time, "1994-03-17T14:22:08", or null where a field is out
// of its range.
void put_dos_date_time(json_line& j, std::string_view key, std::uint16_t date, std::uint16_t time) {
    const unsigned day = date & 0x1Fu;
    const unsigned month = (date >> 5) & 0x0Fu;
    const unsigned year = (date >> 9) + 1980u;
    const unsigned seconds = (time & 0x1Fu) * 2u;
    const unsigned minutes = (time >> 5) & 0x3Fu;
    const unsigned hours = time >> 11;
    if (day == 0 || month == 0 || month > 12 || hours > 23 || minutes > 59 || seconds > 59) {
        j.null(key);
        return;
    }
    std::array<char, 19> text{};
    auto put = [&](std::size_t at, unsigned value, std::size_t digits) {
        for (std::size_t k = digits; k-- > 0; value /= 10) text[at + k] = static_cast<char>('0' + value % 10);
    };
    put(0, year, 4);
    text[4] = '-';
    put(5, month, 2);
    text[7] = '-';
    put(8, day, 2);
    text[10] = 'T';
    put(11, hours, 2);
    text[13] = ':';
    put(14, minutes, 2);
    text[16] = ':';
    put(17, seconds, 2);
    j.word(key, std::string_view(text.data(), text.size()));
}

// What a frame or target datum names, by its method: the entry's name for a
// segment, group or external, nothing for a frame number.
void put_datum_name(json_line& j, std::string_view key, unsigned kind, std::uint16_t datum) {
    switch (kind) {
        case 0: put_entry_name(j, key, segdef_table, datum); return;
        case 1: put_entry_name(j, key, grpdef_table, datum); return;
        case 2: put_entry_name(j, key, extdef_table, datum); return;
        default: return;
    }
}

// The frame and target of a fix-up or start address, resolved against the
// threads, and the fix data's own fields. Every key is there in every fix-up
// and start address, null where it has no such value: no thread, a method
// that a thread not yet defined leaves unknown (its kind too), no datum (F5
// to F7), no name (a frame number), no target (fix data cut short), no
// displacement (T4 to T7).
void put_frame_target(json_line& j, const fixup_subrecord& sub, bool is_32bit) {
    const fix_data_value& f = sub.fix;
    const resolved_fixup r = resolve_fixup(sub, module_fixups.threads, module_fixups.data_segment,
                                           module_fixups.data_offset, is_32bit);
    auto datum_name = [&](std::string_view key, unsigned kind, std::uint16_t datum) {
        if (kind <= 2) {
            put_datum_name(j, key, kind, datum);
        } else {
            j.null(key);
        }
    };
    if (f.frame_by_thread()) {
        j.number("frame_thread", f.frame() & 3u);
    } else {
        j.null("frame_thread");
    }
    if (r.frame_method < 0) {
        j.null("frame_method");
        j.null("frame_kind");
        j.null("frame_datum");
        j.null("frame");
    } else {
        const auto m = static_cast<unsigned>(r.frame_method);
        j.raw(fragments().frame[m]);
        if (m <= 4) {
            j.number("frame_datum", r.frame_datum);
            // F4 names the data record's segment.
            datum_name("frame", m == 4 ? 0u : m, r.frame_datum);
        } else {
            j.null("frame_datum");
            j.null("frame");
        }
    }
    if (f.has_target && f.target_by_thread()) {
        j.number("target_thread", f.targt());
    } else {
        j.null("target_thread");
    }
    if (!f.has_target || r.target_method < 0) {
        j.null("target_method");
        j.null("target_kind");
        j.null("target_datum");
        j.null("target");
    } else {
        const auto m = static_cast<unsigned>(r.target_method);
        j.raw(fragments().target[m]);
        j.number("target_datum", r.target_datum);
        datum_name("target", m & 3u, static_cast<std::uint16_t>(r.target_datum));
    }
    if (f.has_target && f.has_displacement) {
        j.number("displacement", f.displacement);
    } else {
        j.null("displacement");
    }
}

}  // namespace

view& json_view() {
    static json_lines_view v;
    return v;
}

void json_lines_view::put_file(json_line& j) { j.raw(file_key_.view()); }

void json_lines_view::put_context(json_line& j) {
    put_file(j);
    if (in_module_) j.number("module", module_);
}

json_line& json_lines_view::start_object(std::string_view kind) {
    other_.start(kind);
    put_context(other_);
    return other_;
}

void json_lines_view::write_object() {
    other_.finish();
    write_view_line(other_.view());
}

void json_lines_view::begin_run() {
    // --check judges the records as the listing does, and its findings come
    // as objects.
    if (check_mode && json_records_shown()) add_observer(check_observer());
}

bool json_lines_view::hears_records() const { return json_records_shown(); }

void json_lines_view::begin_file(const view_place_value& place) {
    path_ = place.file;
    // The file's key and path, as every object of the file has them after
    // its kind.
    json_line key;
    key.start("");
    key.put_key("file");
    key.put_bytes(reinterpret_cast<const std::uint8_t*>(path_.data()), path_.size());
    file_key_.assign(key.view().substr(std::string_view("{\"kind\":\"\"").size()));
    module_ = 0;
    in_module_ = module_open_ = record_open_ = false;
    library_told_ = false;
    record_name_ = {};
    record_type_ = 0;
    held_.clear();
    json_line& j = start_object("file");
    j.number("format_version", json_format_version);
    if (!place.refused.empty()) {
        // A file not read as OMF says why, and has no size: none was read.
        j.word("format", "unread");
        j.bytes("reason", reinterpret_cast<const std::uint8_t*>(place.refused.data()), place.refused.size());
    } else {
        j.number("size", file_image.size());
        j.word("format", place.library ? "library" : "object");
    }
    write_object();
}

void json_lines_view::end_file(const view_place_value& place) {
    if (!json_records_shown()) return;
    close_record();
    if (in_module_) end_module();
    if (check_mode && !place.library && !file_image.empty()) {
        check_end_of_file();
        close_record();
    }
    if (place.library) {
        library_object();
        dictionary_objects();
        extended_dictionary_object();
    }
    in_module_ = false;
}

void json_lines_view::end_module() {
    json_line& j = start_object("module");
    put_name(j, "name", module_name_);
    j.number("offset", module_offset_);
    j.number("records", module_records_);
    j.boolean("ended", module_ended_);
    if (module_ended_) j.boolean("main", (module_end_type_ & 0x80) != 0);
    write_object();
    in_module_ = false;
    module_open_ = false;
}

void json_lines_view::on_module_begin(const module_place& module) {
    close_record();
    if (in_module_) end_module();
    module_ = module.number;
    in_module_ = true;
    module_open_ = false;
    module_name_ = empty_name();
    module_offset_ = module.offset;
    module_records_ = 0;
    module_ended_ = false;
    module_end_type_ = 0;
}

void json_lines_view::on_module_finish(const module_place& /*module*/) {
    close_record();
    if (in_module_) end_module();
}

void json_lines_view::on_record_start(const record_start& r) {
    close_record();
    ++module_records_;
    record_open_ = true;
    heard_ = false;
    subrecords_open_ = false;
    record_offset_ = r.offset;
    record_type_ = r.type;
    record_name_ = r.name;
    record_length_ = r.length;

    json_line& j = record_;
    // Alone among the views, the record's object is built where it goes
    // out, in the views' buffer: the bulk of a large module's output is
    // then never copied.
    in_place_ = chosen_views.size() == 1;
    if (in_place_) {
        std::size_t room = 0;
        char* at = view_line_room(room);
        j.text().place(at, room, 0);
    }
    j.start("record");
    put_context(j);
    j.word("record", r.name);
    j.number("type", r.type);
    j.number("offset", r.offset);
    j.number("length", r.length);
    j.boolean("length_ok", r.length_ok);
    j.boolean("checksum_ok", r.checksum_ok);
    if (option('d')) put_image_hex(j, "bytes", r.offset, image_pos{r.length} + 3);
}

void json_lines_view::close_record() {
    if (!record_open_) return;
    record_open_ = false;
    json_line& j = record_;
    if (subrecords_open_) j.close_array();
    if (!heard_ && record_type_ != omf::BLKEND) {
        // Records that the listing shows only as a hex dump of their body:
        // the body, checksum byte left out, as far as the file goes.
        put_image_hex(j, "body", record_offset_ + 3, record_length_ > 0 ? record_length_ - 1u : 0u);
    }
    j.finish();
    if (in_place_) {
        write_view_line_in_place(j.view());
        j.text().place_in_own_storage();
    } else {
        write_view_line(j.view());
    }
    if (!held_.empty()) {
        write_view_line(held_.view());
        held_.clear();
    }
}

void json_lines_view::diagnostic_object(std::string_view kind, json_severity severity, std::string_view message,
                                        std::uint32_t module, bool has_offset, image_pos offset,
                                        std::string_view record) {
    json_line& j = other_;
    j.start(kind);
    put_file(j);
    if (module != 0) j.number("module", module);
    j.word("severity", severity_words[static_cast<unsigned>(severity)]);
    j.bytes("message", reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
    if (has_offset) {
        j.number("offset", offset);
        if (!record.empty()) j.bytes("record", reinterpret_cast<const std::uint8_t*>(record.data()), record.size());
    }
    j.finish();
    // One that comes while a record's object is open follows it.
    if (record_open_) {
        held_.append(j.view());
    } else {
        write_view_line(j.view());
    }
}

void json_lines_view::on_diagnostic(const diagnostic& d) {
    diagnostic_object("warning", d.severity == diagnostic_severity::error ? json_severity::error : json_severity::warning,
                      d.message, d.module, d.has_offset, d.offset, d.record);
}

void json_lines_view::on_check_finding(bool note, std::string_view sentence) {
    diagnostic_object("finding", note ? json_severity::note : json_severity::error, sentence,
                      in_module_ ? module_ : 0, record_type_ != 0 || record_open_, record_offset_, record_name_);
}

// A library's header, and what the runner's walk found of its modules and
// end record.
void json_lines_view::library_object() {
    json_line& j = start_object("library");
    j.boolean("complete", lib_header.complete);
    j.number("page_size", lib_header.page_size);
    j.number("dictionary_offset", lib_header.dictionary_offset);
    j.number("dictionary_blocks", lib_header.dictionary_blocks);
    j.number("flags", lib_header.flags);
    j.boolean("case_sensitive", (lib_header.flags & 1u) != 0);
    j.number("modules", lib_modules.size());
    if (end_record_found) {
        j.number("end_record_offset", end_record_offset);
    } else {
        j.null("end_record_offset");
    }
    write_object();
}

void json_lines_view::dictionary_objects() {
    constexpr std::array<std::string_view, 3> fault_words = {"none", "into_bucket_area", "past_block"};
    for (const dictionary_entry& e : dict_entries) {
        json_line& j = start_object("dictionary_entry");
        j.bytes("name", reinterpret_cast<const std::uint8_t*>(e.name.data()), e.name.size());
        j.number("page", e.page);
        j.number("block", e.block);
        j.number("bucket", e.bucket);
        const int m = module_at_page(e.page);
        if (m < 0) {
            j.null("entry_module");
        } else {
            j.number("entry_module", static_cast<unsigned>(m) + 1u);
        }
        j.word("fault", fault_words[static_cast<unsigned>(e.fault)]);
        write_object();
    }
}

// The extended dictionary after the dictionary's blocks (a record F2): the
// module count, then for each module of the table its page and the table
// positions of the modules its list needs. Lists share their tails: each word
// is given once, in the first list that reaches it, and a later list that
// runs into it ends there with "continues_as", the table position of that
// list and the entry of it (from 1) where the rest follows, so that the
// object stays linear in the extended dictionary's size. Every list is
// followed, one that starts inside the module table too.
void json_lines_view::extended_dictionary_object() {
    const extended_dictionary& x = lib_extended_dictionary;
    if (!x.present) return;
    json_line& j = start_object("extended_dictionary");
    j.number("offset", x.offset);
    j.number("length", x.length);
    j.number("module_count", x.module_count);
    j.open_array("table");
    const std::vector<dependency_list>& lists = x.every_list_followed();
    for (std::size_t i = 0; i < lists.size(); ++i) {
        const dependency_list& list = lists[i];
        const std::uint16_t page = x.pages[i];
        j.open_object();
        j.number("page", page);
        const int m = module_at_page(page);
        if (m < 0) {
            j.null("entry_module");
        } else {
            j.number("entry_module", static_cast<unsigned>(m) + 1u);
        }
        j.open_array("needs");
        for (const std::uint32_t position : list.needs) j.element(position);
        j.close_array();
        if (!list.joined) {
            j.null("continues_as");
        } else {
            j.open_object("continues_as");
            j.number("position", list.joined_list);
            j.number("from_entry", list.joined_entry);
            j.close_object();
        }
        j.close_object();
    }
    j.close_array();
    write_object();
}

void json_lines_view::on_segment(const segment_value& seg) {
    heard_ = true;
    json_line& j = record_;
    j.number("index", seg.index);
    j.word("alignment", json_words::alignment[seg.alignment()]);
    j.number("alignment_code", seg.alignment());
    j.word("combination", json_words::combination[seg.combination()]);
    j.number("combination_code", seg.combination());
    j.boolean("big", seg.big());
    j.boolean("use32", seg.use32());
    j.number("length_field", seg.length_field);
    j.number("segment_length", seg.length());
    if (seg.alignment() == 0) {
        j.number("frame_number", seg.frame_number);
        j.number("frame_offset", seg.frame_offset);
    } else if (seg.alignment() == 6) {
        j.number("ltl_data", seg.ltl_data);
        j.number("ltl_max_length", seg.ltl_max_length);
        j.number("ltl_group_offset", seg.ltl_group_offset);
    }
    put_index(j, "name_index", "name", namdef, seg.name);
    put_index(j, "class_index", "class", namdef, seg.class_name);
    put_index(j, "overlay_index", "overlay", namdef, seg.overlay);
}

void json_lines_view::on_grpdef_record(const grpdef_record& r) {
    heard_ = true;
    json_line& j = record_;
    put_index(j, "name_index", "name", namdef, r.name);
    j.boolean("table_full", r.table_full);
    if (!r.table_full) j.number("index", r.slot + 1u);
    j.open_array("components");
    for (const group_component& c : r.components) {
        j.open_object();
        j.number("descriptor", c.descriptor);
        switch (c.descriptor) {
            case 0xFF: put_index(j, "segment_index", "segment", segdef_table, c.index); break;
            case 0xFE: put_index(j, "external_index", "external", extdef_table, c.index); break;
            case 0xFD:
                put_index(j, "segment_name_index", "segment_name", namdef, c.index);
                put_index(j, "class_index", "class", namdef, c.class_name);
                put_index(j, "overlay_index", "overlay", namdef, c.overlay);
                break;
            default: break;
        }
        j.close_object();
    }
    j.close_array();
    if (r.stopped != grpdef_record::stop::none)
        j.word("stopped", r.stopped == grpdef_record::stop::load_time_form ? "load_time_form" : "unknown");
}

void json_lines_view::on_public_record(const public_record& r) {
    heard_ = true;
    json_line& j = record_;
    j.boolean("local", r.local);
    put_base(j, r.base);
    put_named_offsets(j, "publics", r.publics, true);
}

void json_lines_view::on_external_record(const external_record& r) {
    heard_ = true;
    json_line& j = record_;
    j.open_array(r.form == external_form::comdef ? "communals" : "externals");
    for (const external_value& e : r.externals) {
        if (!e.complete) continue;
        j.open_object();
        j.number("number", e.number);
        if (r.form == external_form::cextdef) j.number("name_index", e.name_index);
        put_name(j, "name", e.name);
        put_json_demangled(j, e.name);
        j.number("type_index", e.type);
        if (r.form == external_form::comdef) {
            j.number("data_type", e.data_type);
            j.word("data_kind", e.data_type == far_communal    ? "far"
                                : e.data_type == near_communal ? "near"
                                                               : "unknown");
            if (e.data_type == far_communal) j.number("elements", e.elements);
            if (e.known_data_type()) j.number("communal_length", e.length);
        }
        j.close_object();
    }
    j.close_array();
    if (r.full_table != nullptr) j.boolean("table_full", true);
    if (r.name_index_undefined) j.boolean("name_index_undefined", true);
    if (r.unknown_data_type) j.boolean("unknown_data_type", true);
}

void json_lines_view::on_module_header(const header_value& h) {
    heard_ = true;
    put_name(record_, "name", h.name);
    // The module's own header, not a source file's within it.
    if (module_records_ == 1) module_name_ = h.name;
}

void json_lines_view::on_names_record(const names_record& r) {
    heard_ = true;
    json_line& j = record_;
    j.open_array("names");
    for (const defined_name& n : r.names) {
        j.open_object();
        j.number("index", n.number);
        put_name(j, "name", n.name);
        j.close_object();
    }
    j.close_array();
    if (r.full_table != nullptr) j.boolean("table_full", true);
}

void json_lines_view::on_library_names(const library_names_record& r) {
    heard_ = true;
    json_line& j = record_;
    j.open_array("names");
    for (const header_value& n : r.names) {
        const std::span<const std::uint8_t> b = name_bytes(n.name);
        j.element_bytes(b.empty() ? nullptr : b.data(), b.size());
    }
    j.close_array();
}

void json_lines_view::on_overlay_record(const overlay_record& r) {
    heard_ = true;
    json_line& j = record_;
    j.boolean("table_full", r.table_full);
    if (r.table_full) return;
    put_name(j, "name", r.name);
    j.number("index", r.entry);
    j.number("location", r.location);
    j.number("attributes", r.attributes);
    if (r.is_adjacent()) put_index(j, "adjacent_to_index", "adjacent_to", overlay_table, r.adjacent_to);
    if (r.is_shared()) put_index(j, "shared_with_index", "shared_with", overlay_table, r.shared_with);
}

void json_lines_view::on_end_record(const end_record& r) {
    heard_ = true;
    record_.number("end_type", r.end_type);
    record_.word("end_kind", r.end_type == end_record::end_of_overlay ? "overlay"
                             : r.end_type == end_record::end_of_block ? "block"
                                                                      : "illegal");
}

void json_lines_view::on_symbols_record(const symbols_record& r) {
    heard_ = true;
    json_line& j = record_;
    if (r.debsym) {
        j.number("frame_info", r.frame_info);
        j.number("symbol_kind", r.symbol_kind());
        j.number("frame_method", r.frame_method());
        if (r.illegal_frame) {
            j.boolean("illegal_frame", true);
            return;
        }
        if (r.frame_method() == symbols_record::frame_external)
            put_index(j, "external_index", "external", extdef_table, r.frame_index);
        if (r.frame_method() == symbols_record::frame_block)
            put_index(j, "block_index", "block", block_table, r.frame_index);
    }
    if (!r.debsym || r.frame_method() == symbols_record::frame_base) put_base(j, r.base);
    put_named_offsets(j, "symbols", r.symbols);
}

void json_lines_view::on_block_record(const block_record& r) {
    heard_ = true;
    json_line& j = record_;
    put_base(j, r.base);
    j.boolean("table_full", r.table_full);
    if (r.table_full) return;
    put_name(j, "name", r.name);
    j.number("index", r.entry);
    j.number("block_offset", r.offset);
    j.number("block_length", r.length);
    j.number("procedure", r.procedure);
    j.boolean("undecoded", r.undecoded());
    if (!r.undecoded()) {
        const unsigned t = r.procedure_type();
        if (t == block_record::near_procedure || t == block_record::far_procedure) {
            j.word("procedure_kind", t == block_record::near_procedure ? "near" : "far");
            j.number("return_offset", r.return_offset);
        }
        if (r.has_type) j.number("type_index", r.type);
    }
}

void json_lines_view::on_comment_record(const comment_record& r) {
    heard_ = true;
    json_line& j = record_;
    j.boolean("no_purge", (r.attributes & 0x80) != 0);
    j.boolean("no_list", (r.attributes & 0x40) != 0);
    j.number("class", r.comment_class);
    j.word("form", comment_form_words[static_cast<unsigned>(r.form)]);
    put_span(j, "text", r.text);
    switch (r.form) {
        case comment_form::translator:
        case comment_form::text_field: put_span(j, "shown_text", r.shown_text); break;
        case comment_form::import:
            j.open_object("import");
            j.boolean("by_ordinal", r.import.by_ordinal != 0);
            put_name(j, "internal_name", r.import.internal);
            put_name(j, "module_name", r.import.module);
            if (r.import.by_ordinal != 0) j.number("ordinal", r.import.ordinal);
            if (r.import.has_imported_name) put_name(j, "imported_name", r.import.imported);
            j.close_object();
            break;
        case comment_form::exported:
            j.open_object("export");
            j.number("flags", r.exported.flags);
            j.boolean("resident_name", (r.exported.flags & 0x40) != 0);
            j.boolean("no_data", (r.exported.flags & 0x20) != 0);
            put_name(j, "exported_name", r.exported.exported);
            if (r.exported.has_internal_name) put_name(j, "internal_name", r.exported.internal);
            if (r.exported.has_ordinal()) j.number("ordinal", r.exported.ordinal);
            j.close_object();
            break;
        case comment_form::dependency:
            j.open_object("dependency");
            j.boolean("end_of_list", r.dependency.end_of_list);
            if (!r.dependency.end_of_list) {
                j.number("time", r.dependency.time);
                j.number("date", r.dependency.date);
                put_dos_date_time(j, "date_time", r.dependency.date, r.dependency.time);
                put_span(j, "file_name", r.dependency.file);
            }
            j.close_object();
            break;
        default: break;
    }
    // Weak (A8) and lazy (A9) externals: each an external's index and the
    // index of its default resolution, decoded beside the text's bytes.
    if (r.comment_class == weak_external_class || r.comment_class == lazy_external_class) {
        j.open_array("defaults");
        for (const auto& [external, fallback] : r.weak_externals) {
            j.open_object();
            j.number("external_index", external);
            put_entry_name(j, "external", extdef_table, external);
            j.number("default_index", fallback);
            put_entry_name(j, "default", extdef_table, fallback);
            j.close_object();
        }
        j.close_array();
    }
}

void json_lines_view::on_typdef_record(const typdef_record& r) {
    heard_ = true;
    json_line& j = record_;
    j.boolean("table_full", r.table_full);
    if (r.table_full) return;
    j.boolean("named", r.named);
    put_name(j, "name", r.name);
    j.number("index", r.entry);
    j.number("leading", r.leading);
    j.open_array("leaves");
    for (const typdef_leaf& l : r.leaves) {
        j.open_object();
        j.number("leaf", l.leaf);
        j.word("operand", operand_words[static_cast<unsigned>(l.operand)]);
        if (l.cut) {
            j.boolean("cut", true);
        } else if (l.operand == typdef_operand::name) {
            put_name(j, "name", l.name);
        } else if (l.operand != typdef_operand::none && l.operand != typdef_operand::not_a_leaf) {
            j.number("value", l.value);
        }
        j.close_object();
    }
    j.close_array();
}

void json_lines_view::on_alias_record(const alias_record& r) {
    heard_ = true;
    json_line& j = record_;
    j.open_array("aliases");
    for (const alias_value& a : r.aliases) {
        j.open_object();
        put_name(j, "alias", a.alias);
        if (a.has_substitute) {
            put_name(j, "substitute", a.substitute);
        } else {
            j.null("substitute");
        }
        j.close_object();
    }
    j.close_array();
}

void json_lines_view::on_line_numbers(const line_number_record& r) {
    heard_ = true;
    json_line& j = record_;
    if (r.symbol) {
        j.number("flags", r.flags);
        j.boolean("continued", r.continued());
        put_index(j, "name_index", "name", namdef, r.public_name);
    } else {
        put_base(j, r.base);
    }
    j.open_array("entries");
    for (std::uint32_t k = 0; k < r.entry_count; ++k) {
        const line_number_entry e = r.entry(k);
        j.open_object();
        j.number("line", e.line);
        j.number("offset", e.offset);
        j.close_object();
    }
    j.close_array();
    if (r.entry_count > 0 && r.last_entry_cut()) j.boolean("last_entry_cut", true);
}

void json_lines_view::on_backpatch_record(const backpatch_record& r) {
    heard_ = true;
    json_line& j = record_;
    if (r.named) {
        put_index(j, "name_index", "name", namdef, r.public_name);
    } else {
        put_index(j, "segment_index", "segment", segdef_table, r.segment);
    }
    j.number("location_type", r.location);
    j.word("location", r.location == 0 ? "byte" : r.location == 1 ? "word" : r.location == 2 ? "dword" : "undefined");
    j.open_array("pairs");
    for (std::uint32_t k = 0; k < r.pair_count; ++k) {
        const backpatch_pair p = r.pair(k);
        j.open_object();
        j.number("offset", p.offset);
        j.number("value", p.value);
        j.close_object();
    }
    j.close_array();
    if (r.rest_size > 0)
        put_image_hex(j, "rest", r.pairs_at + image_pos{r.pair_count} * 2u * r.field_size(), r.rest_size);
}

void json_lines_view::on_enumerated_data(const data_record& data) {
    heard_ = true;
    json_line& j = record_;
    put_index(j, "segment_index", "segment", segdef_table, data.segment);
    j.number("data_offset", data.offset);
    put_data(data);
}

// A data record's length and (under /d) its bytes, which follow its header.
// A header that ran past the body leaves a count that says nothing: the
// record gives no data, and a warning says so (else each such record would
// show the bytes of the records after it).
void json_lines_view::put_data(const data_record& data) {
    json_line& j = record_;
    if (data.header_ran_past) {
        j.number("data_length", 0);
        diagnostic_object("warning", json_severity::warning, "the header runs past the body: the record gives no data",
                          in_module_ ? module_ : 0, true, record_offset_, record_name_);
        return;
    }
    j.number("data_length", data.size);
    if (option('d')) put_image_hex(j, "data", data.at, data.size);
}

namespace {

// Iterated blocks as nested objects, in the record's order: each with its
// repeat count and either its data bytes or its blocks. The tree is walked
// with a stack of the blocks still to come at each open level, so that a
// deep nesting needs no deep recursion. The nesting stops at the depth of
// `flat_depth`: a block there and the blocks below it follow one another in
// one array, each with its depth (1 for the record's own blocks), so that
// the record's object nests at most 63 levels and every JSON reader takes it.
constexpr std::size_t flat_depth = 31;

void put_iterated_blocks(json_line& j, const iterated_data& d) {
    struct level {
        std::uint32_t left;  // the blocks of the level still to come
        bool nested;         // the level is an array in its parent's object
    };
    static std::vector<level> open_levels;
    open_levels.clear();
    j.open_array("blocks");
    auto end_levels = [&] {
        while (!open_levels.empty()) {
            if (--open_levels.back().left > 0) break;
            const bool nested = open_levels.back().nested;
            open_levels.pop_back();
            if (nested) {
                j.close_array();
                j.close_object();
            }
        }
    };
    for (const iterated_block& b : d.blocks) {
        const std::size_t depth = open_levels.size() + 1;
        const bool flat = depth >= flat_depth;
        j.open_object();
        j.number("offset", b.offset);
        j.number("repeat", b.repeat);
        if (flat) j.number("depth", depth);
        if (b.repeat_cut) j.boolean("repeat_cut", true);
        if (b.count_cut) j.boolean("count_cut", true);
        if (b.repeat_cut || b.count_cut) {
            j.close_object();
            end_levels();
        } else if (b.block_count == 0) {
            j.number("data_length", b.data_length);
            put_image_hex(j, "data", b.data_offset, b.data_shown);
            j.close_object();
            end_levels();
        } else {
            j.number("block_count", b.block_count);
            if (b.blocks_read == 0) {
                if (!flat) {
                    j.open_array("blocks");
                    j.close_array();
                }
                j.close_object();
                end_levels();
            } else if (!flat) {
                j.open_array("blocks");
                open_levels.push_back({b.blocks_read, true});
            } else {
                j.close_object();
                open_levels.push_back({b.blocks_read, false});
            }
        }
    }
    while (!open_levels.empty()) {
        const bool nested = open_levels.back().nested;
        open_levels.pop_back();
        if (nested) {
            j.close_array();
            j.close_object();
        }
    }
    j.close_array();
    if (d.zero_repeat) j.boolean("zero_repeat", true);
    j.number("expanded_length", expanded_size(d, std::uint64_t{1} << 40u));
}

}  // namespace

void json_lines_view::on_iterated_data(const data_record& record, const iterated_data& data) {
    heard_ = true;
    json_line& j = record_;
    put_index(j, "segment_index", "segment", segdef_table, record.segment);
    j.number("data_offset", record.offset);
    put_iterated_blocks(j, data);
}

void json_lines_view::on_comdat_header(const comdat_header& h) {
    heard_ = true;
    json_line& j = record_;
    j.number("flags", h.flags);
    j.boolean("continued", h.continued());
    j.boolean("iterated", h.iterated());
    j.boolean("local", h.local());
    j.boolean("code_segment", h.code_segment());
    j.number("attributes", h.attributes);
    j.word("selection", selection_words[h.selection()]);
    j.word("allocation", json_words::allocation[h.allocation()]);
    j.number("align", h.align);
    j.number("data_offset", h.offset);
    j.number("type_index", h.type);
    if (h.explicit_allocation()) put_base(j, h.base);
    put_index(j, "name_index", "name", namdef, h.public_name);
}

// An iterated COMDAT's blocks after its header's fields, then its length.
void json_lines_view::on_comdat_data(const data_record& data, const iterated_data* blocks) {
    if (blocks != nullptr) put_iterated_blocks(record_, *blocks);
    put_data(data);
}

void json_lines_view::open_subrecords() {
    if (subrecords_open_) return;
    heard_ = true;
    subrecords_open_ = true;
    // The data record that the fix-ups apply to: its segment (0 for a
    // COMDAT) and offset.
    put_index(record_, "data_segment_index", "data_segment", segdef_table, module_fixups.data_segment);
    record_.number("data_offset", module_fixups.data_offset);
    record_.open_array("subrecords");
}

void json_lines_view::on_thread(const fixup_subrecord& t) {
    open_subrecords();
    json_line& j = record_;
    j.open_object();
    j.word("subrecord", "thread");
    j.number("offset", t.offset);
    const bool frame = t.frame_thread();
    j.word("thread_kind", frame ? "frame" : "target");
    j.number("thread", t.thread_number());
    const unsigned method = t.thread_method();
    j.number("method", method);
    if (frame) {
        j.word("method_kind", frame_words[method]);
        if (method <= 3) {
            j.number("datum", t.thread_datum);
            put_datum_name(j, "name", method, t.thread_datum);
        }
    } else {
        j.word("method_kind", target_words[method]);
        if (method != 7) {
            j.number("datum", t.thread_datum);
            put_datum_name(j, "name", method & 3u, t.thread_datum);
        }
    }
    j.close_object();
}

void json_lines_view::on_fixup(const fixup_subrecord& f) {
    open_subrecords();
    json_line& j = record_;
    const bool is_32bit = record_is_32bit;
    j.open_object();
    j.raw("\"subrecord\":\"fixup\",\"offset\":");
    j.put_decimal(f.offset);
    j.raw(f.segment_relative() ? std::string_view(",\"mode\":\"segment\"") : std::string_view(",\"mode\":\"self\""));
    j.raw(fragments().location[f.location_type(is_32bit)]);
    j.number("place_in_record", f.location());
    j.number("place_in_segment", std::uint64_t{module_fixups.data_offset} + f.location());
    j.number("fix_data", f.fix.byte);
    put_frame_target(j, f, is_32bit);
    j.close_object();
}

void json_lines_view::on_module_end(std::uint8_t type) {
    heard_ = true;
    module_ended_ = true;
    module_end_type_ = type;
    module_open_ = false;
    json_line& j = record_;
    j.number("module_type", type);
    j.boolean("main", (type & 0x80) != 0);
    const bool has_start = (type & 0x40) != 0;
    j.word("start", !has_start ? "none" : (type & 0x01) != 0 ? "logical" : "physical");
}

// A physical start address: its frame number and offset.
void json_lines_view::on_physical_start(const physical_start& start) {
    json_line& j = record_;
    j.open_object("start_address");
    j.number("frame_number", start.frame);
    j.number("offset", start.offset);
    j.close_object();
}

void json_lines_view::on_start_address(const fix_data_value& fix) {
    json_line& j = record_;
    fixup_subrecord sub;
    sub.fix = fix;
    j.open_object("start_address");
    j.number("fix_data", fix.byte);
    put_frame_target(j, sub, record_is_32bit);
    j.close_object();
}

}  // namespace modpeek

