// --undefined: after the last file, one line per name that the link of the
// files given lacks (views/link_search.hpp: every object module, and the
// modules of the libraries that a linker's search takes), in byte order of
// the names:
//
//   NAME PLACE...
//
// each PLACE a module taken that needs it ("file", or "file(module)" in a
// library), objects first in the order given, then the library modules in
// the order the search took them. Over objects alone, these are the names
// that no module of the files defines; over libraries alone, every module
// of them is taken.
//
// With --why, first one line per module taken from a library, in the order
// taken: "PLACE NAME NEEDER", the name it was taken for and the module that
// needed it (a linker's map: "included to satisfy").
//
// With --json each name is an object in place of its line (view_json.hpp):
// "kind":"undefined", "name", and "needed_by", a list of the modules that
// need it, each {"file", "module" (its position from 1), "module_name"};
// under --why each module taken is first an object "kind":"taken", its
// "file", "module" and "module_name", "for" (the name) and "needed_by" (the
// module that needed it, as above).
#include "views/undefined.hpp"

#include <cstdint>
#include <string>
#include <string_view>

#include "output/json_line.hpp"
#include "views/link_search.hpp"
#include "views/view_json.hpp"
#include "views/view_text.hpp"

namespace modpeek {

namespace {

class undefined_lister final : public view {
public:
    void begin_run() override { as_json_ = json_chosen(); }
    bool hears_records() const override { return false; }

    // After the link's own end_run, which resolved it (the catalog chooses
    // the link before this view).
    void end_run() override {
        const link_search& link = the_link();
        const auto& modules = link.modules();
        if (undefined_why) {
            for (std::uint32_t number : link.pulled()) {
                const link_search::module_facts& m = modules[number];
                if (as_json_) {
                    write_taken(link, m);
                    continue;
                }
                line_.clear();
                line_ += m.place;
                line_ += ' ';
                append_view_symbol_text(line_, m.because);
                line_ += ' ';
                line_ += modules[static_cast<std::size_t>(m.needed_by)].place;
                line_ += '\n';
                write_view_line(line_);
            }
        }
        for (const link_search::unresolved_name& u : link.unresolved()) {
            if (as_json_) {
                write_object(link, u);
                continue;
            }
            line_.clear();
            append_view_symbol_text(line_, u.name);
            for (std::uint32_t number : u.needed_by) {
                line_ += ' ';
                line_ += modules[number].place;
            }
            line_ += '\n';
            write_view_line(line_);
        }
    }

private:
    void put_module(const link_search& link, const link_search::module_facts& m) {
        const std::string& file = link.files()[m.file].name;
        j_.bytes("file", reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
        j_.number("module", m.module);
        j_.bytes("module_name", reinterpret_cast<const std::uint8_t*>(m.name.data()), m.name.size());
    }

    void write_taken(const link_search& link, const link_search::module_facts& m) {
        j_.start("taken");
        put_module(link, m);
        j_.bytes("for", reinterpret_cast<const std::uint8_t*>(m.because.data()), m.because.size());
        j_.open_object("needed_by");
        put_module(link, link.modules()[static_cast<std::size_t>(m.needed_by)]);
        j_.close_object();
        write_view_object(j_);
    }

    void write_object(const link_search& link, const link_search::unresolved_name& u) {
        j_.start("undefined");
        j_.bytes("name", reinterpret_cast<const std::uint8_t*>(u.name.data()), u.name.size());
        put_json_demangled(j_, u.name);
        j_.open_array("needed_by");
        for (std::uint32_t number : u.needed_by) {
            j_.open_object();
            put_module(link, link.modules()[number]);
            j_.close_object();
        }
        j_.close_array();
        write_view_object(j_);
    }

    bool as_json_ = false;
    json_line j_;
    line_buffer line_;
};

undefined_lister lister;

}  // namespace

view& undefined_view() { return lister; }

}  // namespace modpeek
