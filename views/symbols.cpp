// --symbols: one line per symbol, in the order of the records:
//
//   PLACE KIND NAME WHERE
//
// PLACE is the file (in a library, "file(module)"). KIND is one word:
//   public, local-public         PUBDEF, LPUBDEF (and the 32-bit forms)
//   external, local-external     EXTDEF and CEXTDEF, LEXTDEF
//   communal, local-communal     COMDEF, LCOMDEF
//   comdat, local-comdat         COMDAT (its first record; not a continuation)
//   alias                        ALIAS
//   import                       an import definition (COMENT A0, subtype 01)
//   weak-external                a weak external (COMENT A8)
// WHERE is:
//   a public or COMDAT:  its base and offset, "SEGMENT:OFFSET" (the group's
//                        name instead when the base has no segment,
//                        "frame:FFFF:OFFSET" for an absolute one; a COMDAT
//                        that the linker allocates names its allocation:
//                        "far-code", "far-data", "code32", "data32"); the
//                        offset in hex, 4 digits (8 in a 32-bit record)
//   a communal:          "near:SIZE" or "far:SIZE", its bytes in decimal
//                        (a far communal's elements times their size)
//   an external:         "-"
//   an alias:            "=SUBSTITUTE", the name it stands for
//   an import:           "DLL:NAME" or "DLL:@ORDINAL"
//   a weak external:     "=DEFAULT", its default resolution
#include "views/symbols.hpp"

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "output/format.hpp"
#include "records/comments/comment_record.hpp"
#include "records/context.hpp"
#include "records/data/comdat_record.hpp"
#include "records/debug/alias_record.hpp"
#include "records/defs/externals.hpp"
#include "records/defs/tables.hpp"
#include "records/publics/public_record.hpp"
#include "views/symbol_facts.hpp"
#include "views/view_text.hpp"

namespace modpeek {

namespace {

// A COMDAT's allocation types other than explicit (0), by type.
constexpr std::array<std::string_view, 5> allocation_words = {"explicit", "far-code", "far-data", "code32", "data32"};

class symbols_lister final : public view {
public:
    void on_public_record(const public_record& record) override {
        for (const public_value& p : record.publics) {
            start(record.local ? "local-public" : "public", p.name);
            append_base(record.base);
            append_offset(p.offset, record.is_32bit);
            finish();
        }
    }

    void on_external_record(const external_record& record) override {
        const bool local = current_record_local();
        for (const external_value& e : record.externals) {
            if (!e.complete) continue;
            if (record.form == external_form::comdef) {
                start(local ? "local-communal" : "communal", e.name);
                if (e.data_type == far_communal) {
                    line_ += "far:";
                    append_decimal(line_, std::uint64_t{e.elements} * e.length);
                } else if (e.data_type == near_communal) {
                    line_ += "near:";
                    append_decimal(line_, e.length);
                } else {
                    line_ += '-';
                }
            } else {
                start(local ? "local-external" : "external", e.name);
                line_ += '-';
            }
            finish();
        }
    }

    void on_comdat_header(const comdat_header& h) override {
        if (h.continued()) return;
        start(h.local() ? "local-comdat" : "comdat", table_name(namdef, h.public_name));
        if (h.explicit_allocation()) {
            append_base(h.base);
        } else {
            line_ += h.allocation() < allocation_words.size() ? allocation_words[h.allocation()] : "undefined";
            line_ += ':';
        }
        append_offset(h.offset, record_is_32bit);
        finish();
    }

    void on_alias_record(const alias_record& record) override {
        for (const alias_value& a : record.aliases) {
            start("alias", a.alias);
            line_ += '=';
            if (a.has_substitute) {
                append_view_name(line_, a.substitute);
            } else {
                line_ += '-';
            }
            finish();
        }
    }

    void on_comment_record(const comment_record& record) override {
        if (record.form == comment_form::import) {
            const import_value& i = record.import;
            start("import", i.internal);
            append_view_name(line_, i.module);
            line_ += ':';
            if (i.by_ordinal != 0) {
                line_ += '@';
                append_decimal(line_, i.ordinal);
            } else {
                append_view_name(line_, i.has_imported_name ? i.imported : i.internal);
            }
            finish();
            return;
        }
        if (record.comment_class != weak_external_class) return;
        read_weak_pairs(record, pairs_);
        for (const auto& [weak, fallback] : pairs_) {
            start("weak-external", table_name(extdef_table, weak));
            line_ += '=';
            append_view_name(line_, table_name(extdef_table, fallback));
            finish();
        }
    }

private:
    void start(std::string_view kind, name_ref name) {
        line_.clear();
        append_view_place(line_);
        line_ += ' ';
        line_ += kind;
        line_ += ' ';
        append_view_name(line_, name);
        line_ += ' ';
    }

    void append_base(const base_value& base) {
        if (base.segment != 0) {
            append_view_name(line_, table_name(segdef_table, base.segment));
        } else if (base.group != 0) {
            append_view_name(line_, table_name(grpdef_table, base.group));
        } else {
            line_ += "frame:";
            append_hex(line_, base.frame, 4);
        }
        line_ += ':';
    }

    void append_offset(std::uint32_t offset, bool wide) { append_hex(line_, offset, wide ? 8 : 4); }

    void finish() {
        line_ += '\n';
        write_view_line(line_);
    }

    line_buffer line_;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs_;
};

symbols_lister lister;

}  // namespace

view& symbols_view() { return lister; }

}  // namespace modpeek
