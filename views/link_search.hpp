// The link of the files given, as an OMF linker searches them: what each
// module defines and needs, gathered over the walk (a view that writes
// nothing), then resolved after the last file:
//
//   - every object module is taken, in the order given, wherever the
//     libraries stand on the command line;
//   - then each library in the order given: a name that the modules taken
//     need and none of them defines is looked up in the library's
//     dictionary (the modules' own publics when it has none), and the module
//     it names is taken; what that module needs is looked up in the same
//     library too, until the library gives nothing new; then the next
//     library;
//   - the pass over the libraries is repeated while it took any module, so
//     that a module taken from a later library may take one from an earlier
//     library (as LINK and TLINK search the libraries again).
//
// With no object file given, every module of the libraries is taken: the
// reading of a librarian, what the libraries need from elsewhere.
//
// The names are kept as the offsets of their bytes in the file images, which
// the runner keeps loaded to the end of the run (keeps_inputs): four bytes
// for each definition.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "views/view.hpp"

namespace modpeek {

class link_search final : public view {
public:
    void begin_run() override;
    void end_run() override { resolve(); }
    void begin_file(const view_place_value& place) override;
    void end_file(const view_place_value& place) override;
    void on_module_begin(const module_place& m) override;
    void on_module_finish(const module_place& m) override;
    void on_public_record(const public_record& record) override;
    void on_external_record(const external_record& record) override;
    void on_comdat_header(const comdat_header& h) override;
    void on_alias_record(const alias_record& record) override;
    void on_comment_record(const comment_record& record) override;
    bool keeps_inputs() const override { return true; }

    // After the last file: takes the modules as a linker does (above).
    void resolve();

    // A module of the run, in the order of the walk.
    struct module_facts {
        std::uint32_t file = 0;    // by number in files()
        std::uint32_t module = 0;  // its number in the file, from 1
        std::string name;          // its THEADR or LHEADR name
        std::string place;         // as the lines give it: "file" or "file(module)"
        std::uint32_t defs_begin = 0, defs_end = 0;
        std::uint32_t needs_begin = 0, needs_end = 0;
        bool linked = false;         // taken by the link
        std::string_view because;    // taken from a library for this name...
        std::int64_t needed_by = -1; // ...which this module needed
    };
    struct file_facts {
        std::string name;
        bool library = false;
        bool case_sensitive = true;  // the dictionary's case rule (objects: exact)
        const std::uint8_t* image = nullptr;
        std::uint32_t first_module = 0, modules = 0;
        std::vector<std::pair<std::string_view, std::uint32_t>> directory;  // name -> module, first first
    };
    // A name that modules taken need and none defines, with those modules.
    struct unresolved_name {
        std::string_view name;
        std::vector<std::uint32_t> needed_by;
    };

    const std::vector<module_facts>& modules() const { return modules_; }
    const std::vector<file_facts>& files() const { return files_; }
    // In byte order of the names (after resolve).
    const std::vector<unresolved_name>& unresolved() const { return unresolved_; }
    // The modules taken from libraries, in the order they were taken.
    const std::vector<std::uint32_t>& pulled() const { return pulled_; }
    // The global definitions of a module (its publics, communals, COMDATs,
    // aliases, imports).
    template <class F>
    void for_each_definition(const module_facts& m, F f) const {
        for (std::uint32_t k = m.defs_begin; k < m.defs_end; ++k) f(text(files_[m.file], names_[k]));
    }

private:
    std::string_view text(const file_facts& f, std::uint32_t at) const;
    std::uint32_t keep(std::string_view name);
    void define(std::string_view name, bool local);
    void forget_module();

    std::vector<module_facts> modules_;
    std::vector<file_facts> files_;
    std::vector<unresolved_name> unresolved_;
    std::vector<std::uint32_t> pulled_;
    // The names of every module: at an offset in its file's image, or (top
    // bit set) by number in odd_, a name that does not stand whole there
    // (a deque: the views of its names stay put as it grows).
    std::vector<std::uint32_t> names_;
    std::deque<std::string> odd_;
    // Of the module being walked.
    std::vector<std::string_view> local_defined_, externals_, local_externals_, weak_;
    std::uint32_t defs_begin_ = 0;
};

link_search& the_link();

}  // namespace modpeek
