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
// With --json each name is an object in place of its line (view_json.hpp):
// "kind":"undefined", "name", and "needed_by", a list of the modules that
// need it, each {"file", "module" (its position from 1), "module_name"}.
//
// Only names and the modules that need them are kept across modules; a
// module's other values go with it.
#include "views/undefined.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "output/json_line.hpp"
#include "records/comments/comment_record.hpp"
#include "records/data/comdat_record.hpp"
#include "records/debug/alias_record.hpp"
#include "records/defs/externals.hpp"
#include "records/defs/tables.hpp"
#include "records/publics/public_record.hpp"
#include "views/symbol_facts.hpp"
#include "views/view_json.hpp"
#include "views/view_text.hpp"

namespace modpeek {

namespace {

// Names kept across modules are strings; they are looked up by the views
// of the module's names into the file image, with no string made for a
// name that is there already.
struct name_hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
};
using name_set = std::unordered_set<std::string, name_hash, std::equal_to<>>;
template <class T>
using name_map = std::unordered_map<std::string, T, name_hash, std::equal_to<>>;

class undefined_lister final : public view {
public:
    void begin_run() override {
        as_json_ = json_chosen();
        defined_.clear();
        needed_.clear();
        places_.clear();
        files_.clear();
    }

    void begin_file(const view_place_value& place) override { files_.emplace_back(place.file); }

    void on_module_begin(const module_place&) override { forget_module(); }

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
                local_externals_.push_back(name_text(e.name));
            } else {
                externals_.push_back(name_text(e.name));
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
        for (const auto& pair : pairs_) weak_.push_back(name_text(table_name(extdef_table, pair.first)));
    }

    void on_module_finish(const module_place&) override {
        std::uint32_t place = 0;
        bool placed = false;
        auto need = [&](std::string_view name) {
            if (!placed) {
                module_of_file m;
                if (as_json_) {
                    const view_place_value& at = view_place();
                    m.file = static_cast<std::uint32_t>(files_.size() - 1);
                    m.module = at.module;
                    m.module_name = at.module_name;
                } else {
                    line_.clear();
                    append_view_place(line_);
                    m.text = line_.view();
                }
                places_.push_back(std::move(m));
                place = static_cast<std::uint32_t>(places_.size() - 1);
                placed = true;
            }
            auto at = needed_.find(name);
            if (at == needed_.end()) at = needed_.emplace(std::string(name), std::vector<std::uint32_t>{}).first;
            std::vector<std::uint32_t>& by = at->second;
            if (by.empty() || by.back() != place) by.push_back(place);
        };
        std::sort(weak_.begin(), weak_.end());
        auto weak = [&](std::string_view name) { return std::binary_search(weak_.begin(), weak_.end(), name); };
        for (std::string_view name : externals_) {
            if (!weak(name)) need(name);
        }
        if (!local_externals_.empty()) std::sort(local_defined_.begin(), local_defined_.end());
        for (std::string_view name : local_externals_) {
            if (!std::binary_search(local_defined_.begin(), local_defined_.end(), name) && !weak(name)) need(name);
        }
        forget_module();
    }

    void end_run() override {
        std::vector<const std::pair<const std::string, std::vector<std::uint32_t>>*> lines;
        for (const auto& entry : needed_) {
            if (!defined_.contains(entry.first)) lines.push_back(&entry);
        }
        std::sort(lines.begin(), lines.end(), [](auto* a, auto* b) { return a->first < b->first; });
        for (const auto* entry : lines) {
            if (as_json_) {
                write_object(entry->first, entry->second);
                continue;
            }
            line_.clear();
            append_view_symbol_text(line_, entry->first);
            for (std::uint32_t place : entry->second) {
                line_ += ' ';
                line_ += places_[place].text;
            }
            line_ += '\n';
            write_view_line(line_);
        }
        defined_.clear();
        needed_.clear();
        places_.clear();
        files_.clear();
    }

private:
    // A module that needs names: its place as the text gives it, or under
    // --json its file (by number in files_), position and name.
    struct module_of_file {
        std::string text;
        std::uint32_t file = 0;
        std::uint32_t module = 0;
        std::string module_name;
    };

    void write_object(std::string_view name, const std::vector<std::uint32_t>& by) {
        j_.start("undefined");
        j_.bytes("name", reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
        put_json_demangled(j_, name);
        j_.open_array("needed_by");
        for (std::uint32_t place : by) {
            const module_of_file& m = places_[place];
            const std::string& file = files_[m.file];
            j_.open_object();
            j_.bytes("file", reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
            j_.number("module", m.module);
            j_.bytes("module_name", reinterpret_cast<const std::uint8_t*>(m.module_name.data()),
                     m.module_name.size());
            j_.close_object();
        }
        j_.close_array();
        write_view_object(j_);
    }

    // Drops the module's names (their room is kept).
    void forget_module() {
        local_defined_.clear();
        weak_.clear();
        externals_.clear();
        local_externals_.clear();
    }

    // A name defined for every module, or (`local`) for this one only. A
    // module's own definitions resolve its local externals as well.
    void define(std::string_view name, bool local) {
        if (name.empty()) return;
        local_defined_.push_back(name);
        if (!local && !defined_.contains(name)) defined_.emplace(name);
    }

    // Across modules: the names defined for every module; the names needed,
    // each with the modules that need it (by number in places_).
    name_set defined_;
    name_map<std::vector<std::uint32_t>> needed_;
    std::vector<module_of_file> places_;
    std::vector<std::string> files_;
    bool as_json_ = false;
    json_line j_;
    // Of the module being walked: its names where they stand in the file
    // image, which holds them until the module is done; the module's own
    // definitions and its weak externals are sorted, once, when it ends.
    std::vector<std::string_view> local_defined_;
    std::vector<std::string_view> externals_;
    std::vector<std::string_view> local_externals_;
    std::vector<std::string_view> weak_;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs_;
    line_buffer line_;
};

undefined_lister lister;

}  // namespace

view& undefined_view() { return lister; }

}  // namespace modpeek
