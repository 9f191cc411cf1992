// --segments: one line per segment, at the end of each module (its groups
// and data come after its SEGDEFs):
//
//   PLACE INDEX NAME CLASS OVERLAY GROUP ALIGN COMBINATION LENGTH USE DATA FIXUPS
//
// PLACE is the file (in a library, "file(module)"); INDEX the segment's
// index in its module, from 1; NAME, CLASS, OVERLAY and GROUP names, "-" for
// none; ALIGN and COMBINATION words (below); LENGTH in bytes, decimal (65536,
// or 4294967296 in a SEGD32, when the big bit is set); USE16 or USE32 (the P
// bit); DATA the bytes that LEDATA records and LIDATA records once expanded
// put in the segment; FIXUPS the fix-ups of those records.
//
// With --json each segment is an object in place of its line
// (view_json.hpp): "kind":"segment", the file, the module's position and
// name, then the columns as values: "index", "name", "class", "overlay",
// "group" (null for none), "alignment" and "combination" (the SEGDEF record
// object's words, views/json_words.hpp, with their codes in
// "alignment_code" and "combination_code"), "length", "big", "use32",
// "data_bytes", "fixups".
#include "views/segments.hpp"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "output/format.hpp"
#include "output/json_line.hpp"
#include "records/data/fixup.hpp"
#include "records/data/iterated.hpp"
#include "records/defs/tables.hpp"
#include "views/json_words.hpp"
#include "views/view_json.hpp"
#include "views/view_text.hpp"

namespace modpeek {

namespace {

// By the alignment field (ACBP bits 7-5): absolute, relocatable to a byte,
// word, paragraph, 256-byte page or dword, load-time locatable (which some
// translators write for a 4K page), none defined.
constexpr std::array<std::string_view, 8> alignment_words = {"absolute", "byte", "word", "para",
                                                              "page",     "dword", "ltl", "undefined"};

// By the combination field (ACBP bits 4-2), as the listing names them.
constexpr std::array<std::string_view, 8> combination_words = {"none",   "memory", "public", "undefined",
                                                                "low",    "high",   "common", "common-high"};

// A module's segments' data: by index in the module, the bytes and the
// fix-ups of its data records.
struct segment_data {
    std::uint64_t bytes = 0;
    std::uint32_t fixups = 0;
};

class segments_lister final : public view {
public:
    void begin_run() override { as_json_ = json_chosen(); }
    void on_module_begin(const module_place&) override {
        count_ = 0;
        data_.clear();
    }
    void on_segment(const segment_value&) override {
        ++count_;
        data_.resize(count_);
    }
    void on_enumerated_data(const data_record& data) override {
        if (segment_data* d = data_of(data.segment)) d->bytes += data.size;
    }
    void on_iterated_data(const data_record& record, const iterated_data& data) override {
        if (segment_data* d = data_of(record.segment)) d->bytes += expanded_size(data, std::uint64_t{1} << 40);
    }
    void on_fixup(const fixup_subrecord&) override {
        if (segment_data* d = data_of(module_fixups.data_segment)) ++d->fixups;
    }
    void on_module_finish(const module_place&) override {
        for (std::uint16_t index = 1; index <= count_; ++index) write_segment(index);
        data_.clear();
        count_ = 0;
    }

private:
    segment_data* data_of(std::uint16_t index) {
        return index >= 1 && index <= count_ ? &data_[index - 1u] : nullptr;
    }

    void write_segment(std::uint16_t index) {
        const std::size_t slot = module_segment_slot(index);
        if (slot >= table_capacity) return;
        const segment_value& seg = segments[slot];
        if (as_json_) {
            write_object(index, seg);
            return;
        }
        line_.clear();
        append_view_place(line_);
        line_ += ' ';
        append_decimal(line_, index);
        line_ += ' ';
        append_view_name(line_, table_name(namdef, seg.name));
        line_ += ' ';
        append_view_name(line_, table_name(namdef, seg.class_name));
        line_ += ' ';
        append_view_name(line_, table_name(namdef, seg.overlay));
        line_ += ' ';
        if (seg.group != 0 && seg.group <= table_capacity) {
            append_view_name(line_, table_name(namdef, groups[seg.group - 1u].name));
        } else {
            line_ += '-';
        }
        line_ += ' ';
        line_ += alignment_words[seg.alignment()];
        line_ += ' ';
        line_ += combination_words[seg.combination()];
        line_ += ' ';
        append_decimal(line_, seg.length());
        line_ += seg.use32() ? " USE32 " : " USE16 ";
        append_decimal(line_, data_[index - 1u].bytes);
        line_ += ' ';
        append_decimal(line_, data_[index - 1u].fixups);
        line_ += '\n';
        write_view_line(line_);
    }

    void write_object(std::uint16_t index, const segment_value& seg) {
        start_view_object(j_, "segment");
        j_.number("index", index);
        json_name("name", seg.name);
        json_name("class", seg.class_name);
        json_name("overlay", seg.overlay);
        if (seg.group != 0 && seg.group <= table_capacity) {
            json_name("group", groups[seg.group - 1u].name);
        } else {
            j_.null("group");
        }
        j_.word("alignment", json_words::alignment[seg.alignment()]);
        j_.number("alignment_code", seg.alignment());
        j_.word("combination", json_words::combination[seg.combination()]);
        j_.number("combination_code", seg.combination());
        j_.number("length", seg.length());
        j_.boolean("big", seg.big());
        j_.boolean("use32", seg.use32());
        j_.number("data_bytes", data_[index - 1u].bytes);
        j_.number("fixups", data_[index - 1u].fixups);
        write_view_object(j_);
    }

    // A name of the module's LNAMES by its index, null for none.
    void json_name(std::string_view key, std::uint16_t index) {
        if (index == 0 || index > namdef.count) {
            j_.null(key);
        } else {
            put_json_name(j_, key, table_name(namdef, index));
        }
    }

    bool as_json_ = false;
    json_line j_;
    std::uint16_t count_ = 0;
    std::vector<segment_data> data_;
    line_buffer line_;
};

segments_lister lister;

}  // namespace

view& segments_view() { return lister; }

}  // namespace modpeek
