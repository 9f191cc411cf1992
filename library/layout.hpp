// The structure of an OMF library, read from the file image before anything
// of it is listed: the header record (type F0), where each module lies, the
// end record (F1), and every entry of the dictionary. Every read is bounded by
// the file image; what does not fit is marked, never followed.
//
// A library is one header page, then modules that each start at a page
// boundary (THEADR or LHEADR to MODEND or MODE32, padded to the page's end),
// the end record, whose length takes the dictionary to a multiple of 512, the
// dictionary's blocks of 512 bytes, and optionally an extended dictionary.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "input/cursor.hpp"

namespace modpeek {

// The header record's fields. Written by read_library_layout, read by the
// library listing and the public-name checks.
struct library_header {
    bool complete = false;             // all ten bytes of its fields lie in the file
    std::uint32_t page_size = 0;       // its length word plus 3: the header fills one page
    std::uint32_t dictionary_offset = 0;
    std::uint16_t dictionary_blocks = 0;
    std::uint8_t flags = 0;            // bit 0: the dictionary is case-sensitive
};
inline library_header lib_header;

inline constexpr std::uint32_t dictionary_block_size = 512;
inline constexpr unsigned dictionary_buckets = 37;
// Byte 37 of a block: its free space's offset / 2, or 0xFF when it is full.
inline constexpr unsigned free_space_byte = 37;
inline constexpr std::uint8_t block_full = 0xFF;

// Facts derived from the header, by read_library_layout. The modules lie from
// the header page up to `module_area_end`: the dictionary's offset when the
// dictionary lies in the file, else the end of the file. `blocks_in_file`
// counts the dictionary blocks that lie whole in the file.
inline bool page_size_valid = false;
inline bool dictionary_in_file = false;
inline image_pos module_area_end = 0;
inline std::uint32_t blocks_in_file = 0;

// One module of the library. Found by find_module_start and
// module_starting_at, its end set by the walk of its records or by
// find_module_end; read by the listing, the dictionary's checks and --member.
struct library_module {
    image_pos start = 0;          // its first record's type byte
    image_pos end = 0;            // after its MODEND (or the module area's end)
    image_pos next = 0;           // where the next module or the end record may start
    std::string_view name;        // THEADR or LHEADR name, empty without one
    bool headed = false;          // its first record is THEADR or LHEADR
    bool ended = false;           // its MODEND lies whole before the module area's end
    bool cut_by_header = false;   // no MODEND: a header that begins the next module follows it
    bool selected = true;         // listed (all, or those that --member names)
    bool walked = false;          // its records were listed, so its publics are known
};
// The modules found so far, in file order: all of them before --member
// selects among them, else each as the listing reaches it.
inline std::vector<library_module> lib_modules;

// Offset of the end record's type byte, when one was found after the modules.
inline bool end_record_found = false;
inline image_pos end_record_offset = 0;

// What is wrong with a bucket, if anything.
enum class bucket_fault : std::uint8_t {
    none,
    into_bucket_area,  // its entry would start among the buckets and the free-space byte
    past_block,        // its entry runs past the end of the block
};

// One used bucket of the dictionary, in block and bucket order. Written by
// read_library_layout, `module` by resolve_entry_modules once the modules are
// known, `public_found` by the public-name checks.
// (The fields are ordered so that an entry takes 32 bytes: a dictionary of
// 65,535 full blocks holds 2.4 million of them.)
struct dictionary_entry {
    std::string_view name;     // the entry's name (empty for a faulty bucket)
    int module = -1;           // index in lib_modules of the module at that page, or -1
    std::uint16_t block = 0;
    std::uint16_t page = 0;
    std::uint8_t bucket = 0;
    bucket_fault fault = bucket_fault::none;
    bool public_found = false; // a public of that module has this name
};
inline std::vector<dictionary_entry> dict_entries;

// Dictionary blocks whose free-space byte says full. Written by
// read_library_layout.
inline std::uint32_t full_blocks = 0;

// Where a name's search begins in the dictionary and how it steps on (the
// librarians' hash of the name, for `blocks` blocks).
struct dictionary_probe {
    std::uint16_t block, block_delta, bucket, bucket_delta;
};
dictionary_probe hash_name(std::string_view name, std::uint16_t blocks);

// True when block and bucket lie on the probe sequence of the name.
bool on_probe_sequence(std::string_view name, std::uint16_t block, std::uint8_t bucket);

// True when a lookup of the name that starts at its hash and gives up at the
// first empty bucket of a block not marked full reaches the entry at block
// and bucket (or when the blocks it would need lie outside the file). The
// lookup is followed through at most `most_blocks_looked_up` blocks, each one
// probe but the entry's own (up to 37), so that the check of a dictionary
// costs a bounded number of probes for each entry; an entry further along
// its sequence is taken as found.
inline constexpr std::uint32_t most_blocks_looked_up = 64;
bool found_by_lookup(std::string_view name, std::uint16_t block, std::uint8_t bucket);

// True when the library has a dictionary: a header whose dictionary offset
// and block count are both 0 has none, as small import libraries of some
// librarians are written.
bool has_dictionary();

// Whether two names are the same under the dictionary's case rule.
bool same_public_name(std::string_view a, std::string_view b);

// Offset just after the dictionary's blocks, as the header gives them.
std::uint64_t dictionary_end();

// Reads the header and the dictionary's entries of the library in
// `file_image`.
void read_library_layout();

// Offset where the first module may start: the page after the header.
image_pos first_module_offset();

// Moves `at` over padding pages (those that begin with 00) to where a module
// starts. Returns false at the end record (marked found) or at the end of the
// module area.
bool find_module_start(image_pos& at);

// The module that starts at `start`: its name and whether it starts with
// THEADR or LHEADR. Its end is the module area's end until set_module_end.
library_module module_starting_at(image_pos start);

// Sets where the module ends (after its MODEND when `ended`), and where the
// next one may start.
void set_module_end(library_module& m, image_pos end, bool ended);


// Steps over the module's records by their length words up to its MODEND, or
// up to a header that begins the next module (records/module_bounds.hpp),
// and sets its end. The listing needs this where it does not walk the module to
// its end itself, and after a module whose walk stopped. A module whose
// records run past the module area before a MODEND (a length word too large,
// or records up to the area's end) is damaged: the next module is looked for
// as resume_after_damage says, from the record whose length ran past.
void find_module_end(library_module& m);

// Where the listing goes on after a module that could not be listed to its
// MODEND, when `damage` is the record where its damage showed (the record
// whose length runs past the module area, or the area's end): the first page
// after the module's start, up to `damage`, that a dictionary entry names and
// that starts with a sound header record; else the first page after `damage`
// that starts with a sound header record, or with the end record when
// end_record_in_place holds for it; else the module area's end. A sound
// header record is a THEADR or LHEADR that holds one name and its checksum
// byte (0, or one that makes the record's bytes add up to 0), inside the
// module area.
image_pos resume_after_damage(const library_module& m, image_pos damage);

// The first page after the module's start and before `limit` that a
// dictionary entry names and that starts with a sound header record, else
// `limit`: where the listing goes on after a module that a fatal error
// stopped, whose length words lead to a MODEND at `limit`, when they lead
// past modules that the dictionary names.
image_pos named_module_before(const library_module& m, image_pos limit);

// Offset after the end record whose type byte is at `at`, by its length word.
image_pos end_record_end(image_pos at);

// True when the end record at `at` ends where the library's layout puts the
// dictionary: at the dictionary's offset, or (padded only to the library's
// page) at a page boundary short of it from which only zero bytes lead to the
// dictionary, and the dictionary is the first 512-byte boundary after it.
// Only a library whose dictionary lies in the file has such a place.
bool end_record_in_place(image_pos at);

// Finds every module into lib_modules (for --member, which chooses among
// them before anything is listed).
void find_all_modules();

// Sets the module of each dictionary entry, once lib_modules is complete.
void resolve_entry_modules();

// Index in lib_modules of the module that starts at this page, or -1.
int module_at_page(std::uint16_t page);

// Sets the library's tables to their start state.
void reset_library_layout();

}  // namespace modpeek
