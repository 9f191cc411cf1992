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
//
// --defined-only keeps the kinds that define their name (publics,
// communals, COMDATs, aliases, imports), --undefined-only those that need
// one (externals, weak externals).
//
// With --json each symbol is an object in place of its line (view_json.hpp):
// "kind":"symbol", the file, the module's position and name, "name",
// "symbol_kind" (KIND above), and where it is: a public's or explicitly
// allocated COMDAT's "segment_index", "segment", "group_index", "group"
// (null for none), "frame" for an absolute base, and "offset"; a COMDAT's
// "allocation" (the JSON objects' words, views/json_words.hpp: far_code,
// far_data where the line has far-code, far-data); a communal's "data_kind" ("near", "far" or
// "unknown"), "size" in bytes and, far, "elements" and "element_size"; an
// alias's "substitute" (null for none); an import's "dll" and "ordinal" or
// "import_name"; a weak external's "default".
#include "views/symbols.hpp"

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "output/format.hpp"
#include "output/json_line.hpp"
#include "records/comments/comment_record.hpp"
#include "records/context.hpp"
#include "records/data/comdat_record.hpp"
#include "records/debug/alias_record.hpp"
#include "records/defs/externals.hpp"
#include "records/defs/tables.hpp"
#include "records/publics/public_record.hpp"
#include "views/json_words.hpp"
#include "views/view_json.hpp"
#include "views/view_text.hpp"

namespace modpeek {

namespace {

// A COMDAT's allocation types other than explicit (0), by type.
constexpr std::array<std::string_view, 5> allocation_words = {"explicit", "far-code", "far-data", "code32", "data32"};

class symbols_lister final : public view {
public:
    void begin_run() override { as_json_ = json_chosen(); }

    void on_public_record(const public_record& record) override {
        if (!shown(true)) return;
        for (const public_value& p : record.publics) {
            if (as_json_) {
                json_start(record.local ? "local-public" : "public", p.name);
                json_base(record.base);
                j_.number("offset", p.offset);
                write_view_object(j_);
                continue;
            }
            start(record.local ? "local-public" : "public", p.name);
            append_base(record.base);
            append_offset(p.offset, record.is_32bit);
            finish();
        }
    }

    void on_external_record(const external_record& record) override {
        const bool local = record.local;
        for (const external_value& e : record.externals) {
            if (!e.complete || !shown(record.form == external_form::comdef)) continue;
            if (as_json_) {
                json_external(record.form == external_form::comdef, local, e);
                continue;
            }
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
        if (h.continued() || !shown(true)) return;
        if (as_json_) {
            json_start(h.local() ? "local-comdat" : "comdat", table_name(namdef, h.public_name));
            if (h.explicit_allocation()) {
                j_.word("allocation", "explicit");
                json_base(h.base);
            } else {
                j_.word("allocation", json_words::allocation[h.allocation()]);
            }
            j_.number("offset", h.offset);
            write_view_object(j_);
            return;
        }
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
        if (!shown(true)) return;
        for (const alias_value& a : record.aliases) {
            if (as_json_) {
                json_start("alias", a.alias);
                if (a.has_substitute) {
                    put_json_name(j_, "substitute", a.substitute);
                } else {
                    j_.null("substitute");
                }
                write_view_object(j_);
                continue;
            }
            start("alias", a.alias);
            line_ += '=';
            if (a.has_substitute) {
                append_view_symbol(line_, a.substitute);
            } else {
                line_ += '-';
            }
            finish();
        }
    }

    void on_comment_record(const comment_record& record) override {
        if (record.form == comment_form::import) {
            if (!shown(true)) return;
            const import_value& i = record.import;
            if (as_json_) {
                json_start("import", i.internal);
                put_json_name(j_, "dll", i.module);
                if (i.by_ordinal != 0) {
                    j_.number("ordinal", i.ordinal);
                } else {
                    put_json_name(j_, "import_name", i.has_imported_name ? i.imported : i.internal);
                }
                write_view_object(j_);
                return;
            }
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
        if (record.comment_class != weak_external_class || !shown(false)) return;
        for (const auto& [weak, fallback] : record.weak_externals) {
            if (as_json_) {
                json_start("weak-external", table_name(extdef_table, weak));
                put_json_name(j_, "default", table_name(extdef_table, fallback));
                write_view_object(j_);
                continue;
            }
            start("weak-external", table_name(extdef_table, weak));
            line_ += '=';
            append_view_symbol(line_, table_name(extdef_table, fallback));
            finish();
        }
    }

private:
    // Under --defined-only or --undefined-only: whether a symbol that
    // defines its name (or needs it, `defines` false) has its line.
    static bool shown(bool defines) {
        return symbols_shown == symbol_choice::all || defines == (symbols_shown == symbol_choice::defined);
    }

    void json_start(std::string_view kind, name_ref name) {
        start_view_object(j_, "symbol");
        put_json_name(j_, "name", name);
        put_json_demangled(j_, name);
        j_.word("symbol_kind", kind);
    }

    // A base: its segment and group, each index with its name (null for 0
    // or an index past the entries), and the frame of an absolute one.
    void json_base(const base_value& base) {
        j_.number("segment_index", base.segment);
        json_entry("segment", segdef_table, base.segment);
        j_.number("group_index", base.group);
        json_entry("group", grpdef_table, base.group);
        if (base.segment == 0 && base.group == 0) j_.number("frame", base.frame);
    }

    void json_entry(std::string_view key, const definition_table& table, std::uint16_t index) {
        if (index == 0 || index > table.count) {
            j_.null(key);
        } else {
            put_json_name(j_, key, table_name(table, index));
        }
    }

    void json_external(bool communal, bool local, const external_value& e) {
        if (!communal) {
            json_start(local ? "local-external" : "external", e.name);
            write_view_object(j_);
            return;
        }
        json_start(local ? "local-communal" : "communal", e.name);
        if (e.data_type == far_communal) {
            j_.word("data_kind", "far");
            j_.number("size", std::uint64_t{e.elements} * e.length);
            j_.number("elements", e.elements);
            j_.number("element_size", e.length);
        } else if (e.data_type == near_communal) {
            j_.word("data_kind", "near");
            j_.number("size", e.length);
        } else {
            j_.word("data_kind", "unknown");
        }
        write_view_object(j_);
    }

    void start(std::string_view kind, name_ref name) {
        line_.clear();
        append_view_place(line_);
        line_ += ' ';
        line_ += kind;
        line_ += ' ';
        append_view_symbol(line_, name);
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

    bool as_json_ = false;
    json_line j_;
    line_buffer line_;
};

symbols_lister lister;

}  // namespace

view& symbols_view() { return lister; }

}  // namespace modpeek
