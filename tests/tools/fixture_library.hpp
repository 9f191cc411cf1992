// The fixture compiler's library writer: packs object modules into an OMF
// library (header page, modules padded to pages, end record, dictionary,
// optional extended dictionary). The dictionary is built from the publics
// that it finds in the modules' own records and placed by the librarians'
// hash with code of its own, so that the program's reading of a dictionary
// is checked against an independent writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fixture {

struct library_module {
    std::vector<std::uint8_t> bytes;  // the module's records, THEADR to MODEND
    bool unaligned = false;           // starts right after the previous module
    std::uint8_t padding = 0;         // the byte that fills its last page
    std::vector<unsigned> depends;    // module numbers (from 1) for the extended dictionary
};

// A dictionary entry beyond those the modules' publics give: for a module
// (number from 1) or for a page as given; placed by the hash, or in the block
// and bucket given.
struct library_entry {
    std::string name;
    std::optional<unsigned> module;
    std::optional<std::uint16_t> page;
    std::optional<unsigned> block;
    std::optional<unsigned> bucket;
};

struct library_plan {
    unsigned page_size = 16;
    unsigned blocks = 0;          // dictionary blocks; 0: the fewest that hold every entry
    bool case_sensitive = false;  // the header's flag
    bool module_names = true;     // enter each module's name followed by "!"
    std::vector<library_module> modules;
    std::vector<library_entry> extra_entries;
    std::vector<std::string> omitted;  // publics left out of the dictionary
    bool extended = false;             // write the extended dictionary
    std::optional<std::uint16_t> extended_count;   // forged module count word
    std::optional<std::uint16_t> extended_length;  // forged length word
    std::vector<std::uint8_t> after;   // bytes after the dictionaries
    // Bytes written over the finished library at a file offset.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> pokes;
};

// Lays out the library. Returns false with a description in `error` when the
// dictionary cannot hold the entries in the blocks given, or a poke, a module
// number or an explicit place is out of range.
bool write_library(const library_plan& plan, std::vector<std::uint8_t>& out, std::string& error);

// The public names that a librarian enters for a module: those of PUBDEF and
// PUBD32, COMDEF, ALIAS and the import definitions of COMENT class A0, in
// record order, and the module name (THEADR or LHEADR) without directory and
// extension.
void module_publics(const std::vector<std::uint8_t>& module, std::vector<std::string>& publics,
                    std::string& module_name);

}  // namespace fixture
