// modpeek's library: an OMF object file or library read into its modules,
// and each module's segments, publics and externals, with the trouble met
// on the way, as values.
//
//     #include <modpeek/modpeek.hpp>
//
//     modpeek::api::loaded_file file = modpeek::api::read_file("HELLO.OBJ");
//     for (const modpeek::api::module& m : file.contents.modules)
//         for (const modpeek::api::public_symbol& p : m.publics) use(p.name, p.segment, p.offset);
//
// Link with the CMake package: find_package(modpeek) and the target
// modpeek::modpeek.
//
// Lifetimes. Every std::string_view of the values (a module's name, a
// segment's, class's and group's names, a public's and an external's names)
// points into the bytes that were read: into the caller's buffer for
// read_buffer, which must outlive them, and into loaded_file::bytes for
// read_file, which hold them as long as the loaded_file lives (a move keeps
// them valid; a loaded_file cannot be copied). A name that the file does not
// give (a segment's class of LNAMES index 0) is an empty view. The
// diagnostics' texts are std::strings of their own.
//
// Threads. The reader keeps its state (the definition tables, the walker's
// place) in globals of the process: read_buffer and read_file must not be
// called from two threads at once, nor while the same process runs
// modpeek's listing or views. Each call sets that state to its start first,
// as the program does between the files of one run, so that calls one after
// another are independent; the values returned hold nothing of it.
//
// A name is its counted bytes as they stand in the file (a NUL byte is a
// byte like any other); nothing is decoded or escaped.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace modpeek::api {

// A SEGDEF (or SEGD32) of the module, in the order of the module's segment
// indexes (the first is index 1).
struct segment {
    std::string_view name;
    std::string_view class_name;
    std::string_view group;     // the first GRPDEF that names it; empty for none
    std::uint64_t length = 0;   // with the B bit: 64 KiB, or 4 GiB for SEGD32
    unsigned alignment = 0;     // the A field: 0 absolute, 1 byte, 2 word, 3 paragraph, 4 page, 5 dword
    unsigned combination = 0;   // the C field: 0 private, 2 and 4 and 7 public, 5 stack, 6 common
    bool use32 = false;         // the P bit
};

// A public of PUBDEF, PUBD32, LPUBDEF or LPUBD32. Its base is a segment
// (segment_index from 1, and `segment` its name), or only a group, or,
// with neither, the frame number `frame`.
struct public_symbol {
    std::string_view name;
    std::uint16_t segment_index = 0;  // 0: none
    std::string_view segment;         // empty without a segment
    std::uint16_t group_index = 0;    // 0: none
    std::string_view group;           // empty without a group
    std::uint16_t frame = 0;          // with neither segment nor group
    std::uint32_t offset = 0;
    bool local = false;               // LPUBDEF, LPUBD32: not for a library's dictionary
};

// The record forms of an external name.
enum class external_kind : std::uint8_t {
    external,        // EXTDEF, CEXTDEF
    local_external,  // LEXTDEF
    communal,        // COMDEF
    local_communal,  // LCOMDEF
};

// An external or communal name, in the module's external numbering.
struct external_symbol {
    std::string_view name;
    external_kind kind = external_kind::external;
    std::uint16_t number = 0;  // its index in the module's externals, from 1
};

// One object module: an object file's modules one after another, or a
// library's in the order of its pages.
struct module {
    std::uint32_t number = 0;  // from 1
    std::uint64_t offset = 0;  // of its first record in the file
    std::string_view name;     // its THEADR or LHEADR name; empty before one
    std::vector<segment> segments;
    std::vector<public_symbol> publics;
    std::vector<external_symbol> externals;
};

// Trouble met while reading. A warning: the reading went on past it (a
// wrong length word or checksum, a record whose fields did not fill its
// body, an odd library structure). An error: the file, or the rest of a
// module, could not be read.
struct diagnostic {
    enum class severity : std::uint8_t { warning, error } level = severity::warning;
    std::string message;      // a lower-case sentence, no full stop
    std::uint32_t module = 0; // the module's number, 0: the file as a whole
    bool has_offset = false;
    std::uint64_t offset = 0; // the record's type byte, or the place
    std::string record;       // the record's name ("FIXUPP"); empty when none
    // The text that `modpeek --symbols` writes on standard error for it,
    // newline included.
    std::string line;
};

// What a file holds. `status` is the one that `modpeek --symbols` ends
// with on the file: 0 clean, 1 after a warning, 3 after a record that the
// listing stops at was read past, 255 after an error.
struct file_contents {
    bool library = false;  // the file begins with a library header (F0)
    std::vector<module> modules;
    std::vector<diagnostic> diagnostics;
    int status = 0;
};

// Reads an object file or library from memory. `name` is the file's name in
// the diagnostics' lines. Every name of the result points into `bytes`.
file_contents read_buffer(std::span<const std::uint8_t> bytes, std::string_view name = "buffer");

// A file read whole into memory, and what it holds: the names of
// `contents` point into `bytes`.
struct loaded_file {
    std::vector<std::uint8_t> bytes;
    file_contents contents;

    loaded_file() = default;
    loaded_file(const loaded_file&) = delete;
    loaded_file& operator=(const loaded_file&) = delete;
    loaded_file(loaded_file&&) noexcept = default;
    loaded_file& operator=(loaded_file&&) noexcept = default;
    ~loaded_file() = default;
};

// Reads the file named `path`. A file that cannot be opened or read gives no
// module and one error diagnostic ("unable to open: no such file or
// directory"), status 255.
loaded_file read_file(const std::string& path);

}  // namespace modpeek::api
