// --undefined: after the last file, one line per name that modules need and
// no module of the files given defines, in byte order of the names:
//
//   NAME PLACE...
//
// each PLACE a module that needs it ("file", or "file(module)" in a
// library), in the order the files were given.
//
// What defines a name for every module: a public (PUBDEF), a communal
// (COMDEF), a COMDAT that is not local, an alias (ALIAS: the name is
// defined, by its substitute), an import definition (COMENT A0 subtype 01).
// What defines a name for its own module only: a local public (LPUBDEF), a
// local communal (LCOMDEF), a local COMDAT. What needs a name: an external
// (EXTDEF, CEXTDEF), which only a definition for every module resolves (of
// any module, its own too); a local external (LEXTDEF), which only a
// definition of its own module resolves, local or not. A
// weak external (COMENT A8) needs nothing of its own: a linker falls back on
// its default resolution, which the module names as an external of its own.
//
// Only names and the modules that need them are kept across modules; a
// module's other values go with it.
#include "views/undefined.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "records/comments/comment_record.hpp"
#include "records/data/comdat_record.hpp"
#include "records/debug/alias_record.hpp"
#include "records/defs/externals.hpp"
#include "records/defs/tables.hpp"
#include "records/publics/public_record.hpp"
#include "views/symbol_facts.hpp"
#include "views/view_text.hpp"

namespace modpeek {

namespace {

class undefined_lister final : public view {
public:
    void begin_run() override {
        defined_.clear();
        needed_.clear();
        places_.clear();
    }

    void on_module_begin(const module_place&) override {
        local_defined_.clear();
        externals_.clear();
        local_externals_.clear();
        weak_.clear();
    }

    void on_public_record(const public_record& record) override {
        for (const public_value& p : record.publics) define(name_text(p.name), record.local);
    }

    void on_external_record(const external_record& record) override {
        const bool local = current_record_local();
        for (const external_value& e : record.externals) {
            if (!e.complete) continue;
            if (record.form == external_form::comdef) {
                define(name_text(e.name), local);
            } else if (local) {
                local_externals_.emplace_back(name_text(e.name));
            } else {
                externals_.emplace_back(name_text(e.name));
            }
        }
    }

    void on_comdat_header(const comdat_header& h) override {
        if (!h.continued()) define(name_text(table_name(namdef, h.public_name)), h.local());
    }

    void on_alias_record(const alias_record& record) override {
        for (const alias_value& a : record.aliases) define(name_text(a.alias), false);
    }

    void on_comment_record(const comment_record& record) override {
        if (record.form == comment_form::import) {
            define(name_text(record.import.internal), false);
            return;
        }
        if (record.comment_class != weak_external_class) return;
        read_weak_pairs(record, pairs_);
        for (const auto& pair : pairs_) weak_.emplace(name_text(table_name(extdef_table, pair.first)));
    }

    void on_module_finish(const module_place&) override {
        std::uint32_t place = 0;
        bool placed = false;
        auto need = [&](const std::string& name) {
            if (!placed) {
                line_.clear();
                append_view_place(line_);
                places_.emplace_back(line_.view());
                place = static_cast<std::uint32_t>(places_.size() - 1);
                placed = true;
            }
            std::vector<std::uint32_t>& by = needed_[name];
            if (by.empty() || by.back() != place) by.push_back(place);
        };
        for (const std::string& name : externals_) {
            if (!weak_.contains(name)) need(name);
        }
        for (const std::string& name : local_externals_) {
            if (!local_defined_.contains(name) && !weak_.contains(name)) need(name);
        }
        local_defined_.clear();
        externals_.clear();
        local_externals_.clear();
        weak_.clear();
    }

    void end_run() override {
        std::vector<const std::pair<const std::string, std::vector<std::uint32_t>>*> lines;
        for (const auto& entry : needed_) {
            if (!defined_.contains(entry.first)) lines.push_back(&entry);
        }
        std::sort(lines.begin(), lines.end(), [](auto* a, auto* b) { return a->first < b->first; });
        for (const auto* entry : lines) {
            line_.clear();
            append_view_text(line_, entry->first);
            for (std::uint32_t place : entry->second) {
                line_ += ' ';
                line_ += places_[place];
            }
            line_ += '\n';
            write_view_line(line_);
        }
        defined_.clear();
        needed_.clear();
        places_.clear();
    }

private:
    // A name defined for every module, or (`local`) for this one only. A
    // module's own definitions resolve its local externals as well.
    void define(std::string_view name, bool local) {
        if (name.empty()) return;
        local_defined_.emplace(name);
        if (!local) defined_.emplace(name);
    }

    // Across modules: the names defined for every module; the names needed,
    // each with the modules that need it (by number in places_).
    std::unordered_set<std::string> defined_;
    std::unordered_map<std::string, std::vector<std::uint32_t>> needed_;
    std::vector<std::string> places_;
    // Of the module being walked.
    std::unordered_set<std::string> local_defined_;
    std::vector<std::string> externals_;
    std::vector<std::string> local_externals_;
    std::unordered_set<std::string> weak_;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs_;
    line_buffer line_;
};

undefined_lister lister;

}  // namespace

view& undefined_view() { return lister; }

}  // namespace modpeek
