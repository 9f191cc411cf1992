// The link of the files given (link_search.hpp). What defines a name for
// every module: a public (PUBDEF), a communal (COMDEF: a linker allocates one
// that nothing else defines, so it is never unresolved), a COMDAT that is
// not local, an alias (ALIAS), an import definition (COMENT A0 subtype 01).
// What defines a name for its own module only: LPUBDEF, LCOMDEF, a local
// COMDAT. What needs a name: an external (EXTDEF, CEXTDEF), which only a
// definition for every module resolves; a local external (LEXTDEF), which
// only a definition of its own module resolves (a module's need of it ends
// with the module). A weak external (COMENT A8) needs nothing of its own and
// takes no module from a library: a linker falls back on its default
// resolution, which the module names as an external of its own, needed as
// any other.
#include "views/link_search.hpp"

#include <algorithm>
#include <cstring>

#include "library/layout.hpp"
#include "output/line_buffer.hpp"
#include "records/comments/comment_record.hpp"
#include "records/data/comdat_record.hpp"
#include "records/debug/alias_record.hpp"
#include "records/defs/externals.hpp"
#include "records/defs/tables.hpp"
#include "records/publics/public_record.hpp"
#include "views/view_text.hpp"

namespace modpeek {

namespace {

constexpr std::uint32_t odd_name = 0x80000000U;

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b, bool case_sensitive) {
    if (case_sensitive) return a == b;
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (folded(a[k]) != folded(b[k])) return false;
    }
    return true;
}

bool before(std::string_view a, std::string_view b, bool case_sensitive) {
    if (case_sensitive) return a < b;
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t k = 0; k < n; ++k) {
        if (folded(a[k]) != folded(b[k])) return folded(a[k]) < folded(b[k]);
    }
    return a.size() < b.size();
}

// A needed name across the run: whether a module taken defines it, and the
// modules taken that need it.
struct need {
    std::string_view name;
    std::uint64_t hash = 0;
    bool defined = false;
    std::vector<std::uint32_t> by;
};

std::uint64_t hash_of(std::string_view name) {
    std::uint64_t h = 14695981039346656037ULL;
    for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return h ^ (h >> 29);
}

// The needed names, by open addressing over a table of at least twice their
// number: every definition of the modules taken is looked up once, and most
// are no name needed, so a miss costs a hash and, mostly, one empty slot.
class need_table {
public:
    need& add(std::string_view name) {
        const std::uint64_t h = hash_of(name);
        std::size_t at = slot_of(name, h);
        if (slots_[at] == 0) {
            needs_.push_back({name, h, false, {}});
            slots_[at] = static_cast<std::uint32_t>(needs_.size());
            if (needs_.size() * 2 > slots_.size()) grow();
            return needs_.back();
        }
        return needs_[slots_[at] - 1];
    }
    need* find(std::string_view name) {
        const std::size_t at = slot_of(name, hash_of(name));
        return slots_[at] == 0 ? nullptr : &needs_[slots_[at] - 1];
    }
    // Every name is added before the first find: the entries do not move.
    void reserve(std::size_t count) { needs_.reserve(count); }

private:
    std::size_t slot_of(std::string_view name, std::uint64_t h) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = h & mask;; at = (at + 1) & mask) {
            const std::uint32_t k = slots_[at];
            if (k == 0 || (needs_[k - 1].hash == h && needs_[k - 1].name == name)) return at;
        }
    }
    void grow() {
        slots_.assign(slots_.size() * 2, 0);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t k = 0; k < needs_.size(); ++k) {
            std::size_t at = needs_[k].hash & mask;
            while (slots_[at] != 0) at = (at + 1) & mask;
            slots_[at] = static_cast<std::uint32_t>(k + 1);
        }
    }
    std::vector<std::uint32_t> slots_ = std::vector<std::uint32_t>(16, 0);
    std::vector<need> needs_;
};

}  // namespace

link_search& the_link() {
    static link_search search;
    return search;
}

std::string_view link_search::text(const file_facts& f, std::uint32_t at) const {
    if ((at & odd_name) != 0) return odd_[at & ~odd_name];
    const std::uint8_t* p = f.image + at;
    return {reinterpret_cast<const char*>(p), p[-1]};
}

// A name where it stands in the file image, when its length byte counts it
// whole there; else a copy.
std::uint32_t link_search::keep(std::string_view name) {
    const std::uint8_t* start = file_image.data();
    const auto* p = reinterpret_cast<const std::uint8_t*>(name.data());
    if (p > start && p <= start + file_image.size() && static_cast<std::size_t>(p - start) < odd_name &&
        p[-1] == name.size())
        return static_cast<std::uint32_t>(p - start);
    odd_.emplace_back(name);
    return static_cast<std::uint32_t>(odd_.size() - 1) | odd_name;
}

void link_search::begin_run() {
    modules_.clear();
    files_.clear();
    unresolved_.clear();
    pulled_.clear();
    names_.clear();
    odd_.clear();
}

void link_search::begin_file(const view_place_value& place) {
    file_facts f;
    f.name = std::string(place.file);
    f.library = place.library;
    f.image = file_image.data();
    f.first_module = static_cast<std::uint32_t>(modules_.size());
    files_.push_back(std::move(f));
}

void link_search::on_module_begin(const module_place&) {
    forget_module();
    defs_begin_ = static_cast<std::uint32_t>(names_.size());
}

void link_search::on_public_record(const public_record& record) {
    for (const public_value& p : record.publics) define(name_text(p.name), record.local);
}

void link_search::on_external_record(const external_record& record) {
    const bool local = record.local;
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

void link_search::on_comdat_header(const comdat_header& h) {
    if (!h.continued()) define(name_text(table_name(namdef, h.public_name)), h.local());
}

void link_search::on_alias_record(const alias_record& record) {
    for (const alias_value& a : record.aliases) define(name_text(a.alias), false);
}

void link_search::on_comment_record(const comment_record& record) {
    if (record.form == comment_form::import) {
        define(name_text(record.import.internal), false);
        return;
    }
    if (record.comment_class != weak_external_class) return;
    for (const weak_external& pair : record.weak_externals)
        weak_.push_back(name_text(table_name(extdef_table, pair.external)));
}

// A definition for every module goes straight to the run's names; one for
// its own module only is kept while the module is walked, for its local
// externals.
void link_search::define(std::string_view name, bool local) {
    if (name.empty()) return;
    if (local) {
        local_defined_.push_back(name);
    } else {
        names_.push_back(keep(name));
    }
}

void link_search::forget_module() {
    local_defined_.clear();
    weak_.clear();
    externals_.clear();
    local_externals_.clear();
}

void link_search::on_module_finish(const module_place& at) {
    module_facts m;
    const view_place_value& place = view_place();
    m.file = static_cast<std::uint32_t>(files_.size() - 1);
    m.module = at.number;
    m.name = place.module_name;
    line_buffer line;
    append_view_place(line);
    m.place = std::string(line.view());
    m.defs_begin = defs_begin_;
    m.defs_end = m.needs_begin = static_cast<std::uint32_t>(names_.size());
    std::sort(weak_.begin(), weak_.end());
    auto weak = [&](std::string_view name) { return std::binary_search(weak_.begin(), weak_.end(), name); };
    for (std::string_view name : externals_) {
        if (!name.empty() && !weak(name)) names_.push_back(keep(name));
    }
    // A local external is resolved by any definition of its own module.
    if (!local_externals_.empty()) {
        for (std::uint32_t k = m.defs_begin; k < m.defs_end; ++k) local_defined_.push_back(text(files_.back(), names_[k]));
        std::sort(local_defined_.begin(), local_defined_.end());
    }
    for (std::string_view name : local_externals_) {
        if (!name.empty() && !std::binary_search(local_defined_.begin(), local_defined_.end(), name) && !weak(name))
            names_.push_back(keep(name));
    }
    m.needs_end = static_cast<std::uint32_t>(names_.size());
    modules_.push_back(std::move(m));
    ++files_.back().modules;
    forget_module();
}

// A library's directory of names: its dictionary's entries, each to the
// module at its page; without a dictionary (or with no entry that finds a
// module), the modules' own definitions. Sorted under the dictionary's case
// rule, the first of equal names first.
void link_search::end_file(const view_place_value& place) {
    file_facts& f = files_.back();
    if (!place.library) return;
    f.case_sensitive = (lib_header.flags & 1) != 0;
    // The modules walked, by their number in the file (all of them, unless
    // --member or --linked left some unheard).
    std::vector<std::int64_t> by_number(lib_modules.size(), -1);
    for (std::uint32_t k = f.first_module; k < f.first_module + f.modules; ++k) {
        if (modules_[k].module >= 1 && modules_[k].module <= by_number.size()) by_number[modules_[k].module - 1] = k;
    }
    for (const dictionary_entry& e : dict_entries) {
        if (e.fault != bucket_fault::none || e.name.empty()) continue;
        const image_pos start = image_pos{e.page} * lib_header.page_size;
        auto at = std::lower_bound(lib_modules.begin(), lib_modules.end(), start,
                                   [](const library_module& m, image_pos s) { return m.start < s; });
        if (at == lib_modules.end() || at->start != start) continue;
        const std::int64_t global = by_number[static_cast<std::size_t>(at - lib_modules.begin())];
        if (global >= 0) f.directory.emplace_back(e.name, static_cast<std::uint32_t>(global));
    }
    if (f.directory.empty()) {
        for (std::uint32_t k = f.first_module; k < f.first_module + f.modules; ++k)
            for_each_definition(modules_[k], [&](std::string_view name) { f.directory.emplace_back(name, k); });
    }
    const bool cs = f.case_sensitive;
    std::stable_sort(f.directory.begin(), f.directory.end(),
                     [cs](const auto& a, const auto& b) { return before(a.first, b.first, cs); });
}

void link_search::resolve() {
    unresolved_.clear();
    pulled_.clear();
    const bool any_object = std::any_of(files_.begin(), files_.end(), [](const file_facts& f) { return !f.library; });
    // Every name that any module needs.
    need_table needs;
    std::size_t count = 0;
    for (const module_facts& m : modules_) count += m.needs_end - m.needs_begin;
    needs.reserve(count);
    for (const module_facts& m : modules_) {
        for (std::uint32_t k = m.needs_begin; k < m.needs_end; ++k) needs.add(text(files_[m.file], names_[k]));
    }
    std::vector<need*> pending;
    auto take = [&](std::uint32_t number) {
        module_facts& m = modules_[number];
        m.linked = true;
        for (std::uint32_t k = m.defs_begin; k < m.defs_end; ++k) {
            if (need* n = needs.find(text(files_[m.file], names_[k]))) n->defined = true;
        }
        for (std::uint32_t k = m.needs_begin; k < m.needs_end; ++k) {
            need& n = *needs.find(text(files_[m.file], names_[k]));
            if (!n.by.empty() && n.by.back() == number) continue;
            if (n.by.empty()) pending.push_back(&n);
            n.by.push_back(number);
        }
    };
    for (std::uint32_t k = 0; k < modules_.size(); ++k) {
        if (!any_object || !files_[modules_[k].file].library) take(k);
    }
    for (bool took = any_object; took;) {
        took = false;
        for (const file_facts& f : files_) {
            if (!f.library) continue;
            const bool cs = f.case_sensitive;
            for (std::size_t k = 0; k < pending.size(); ++k) {
                if (pending[k]->defined) continue;
                const std::string_view name = pending[k]->name;
                auto at = std::lower_bound(f.directory.begin(), f.directory.end(), name,
                                           [cs](const auto& e, std::string_view n) { return before(e.first, n, cs); });
                if (at == f.directory.end() || !same_name(at->first, name, cs)) continue;
                const std::uint32_t number = at->second;
                if (modules_[number].linked) continue;
                modules_[number].because = name;
                modules_[number].needed_by = pending[k]->by.front();
                pulled_.push_back(number);
                take(number);
                took = true;
            }
        }
    }
    for (std::size_t k = 0; k < pending.size(); ++k) {
        if (!pending[k]->defined) unresolved_.push_back({pending[k]->name, std::move(pending[k]->by)});
    }
    std::sort(unresolved_.begin(), unresolved_.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
}

}  // namespace modpeek
