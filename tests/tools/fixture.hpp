// The fixture language: an object file written as text, one record per line,
// compiled to exact bytes. It shares no code with the program, so that one
// misreading of the format cannot hide in both the encoder and the decoder.
//
//   # a comment, to the end of the line
//   THEADR "hello.c"                  a record: type by name or as 0xNN,
//   LEDATA i:1 w:0010 41 42 43          then its body's fields
//       44 45                         an indented line continues the record
//   @repeat 3 LNAMES "A"              the same record three times
//   raw 8A 02                         bytes written as they stand, unframed
//
// Fields:
//   4F              a byte: exactly two hex digits
//   w:1234          a little-endian word (hex)      t:123456  three bytes
//   d:12345678      a little-endian double word     i:7F      an OMF index
//   i2:5            an OMF index always in its two-byte form (80 05)
//   "name"          a counted name: length byte, then the characters;
//                   escapes \xNN \" \\ \0 \e (escape) \t \n
//   s"text"         the characters alone, with no length byte
//   N*field         the field N times (N decimal): 255*41, 1025*"A"
//   len:HHHH        writes this length word instead of the computed one
//   sum:HH          writes this checksum byte instead of the computed one
//
// Unless forged with len: or sum:, the length word counts the body and the
// checksum byte, and the checksum makes all bytes of the record add up to 0.
//
// A fixture that starts with "@library" describes an OMF library (numbers
// decimal unless they say hex):
//   @library page:16 blocks:3 case-sensitive no-module-names
//                   the header: page size (default 16), dictionary blocks
//                   (default: the fewest that hold every entry), the
//                   case-sensitive flag, and no "NAME!" entries of modules
//   @module [unaligned] [pad:HH]
//                   the records that follow form the next module; it starts
//                   at a page boundary (or right after the previous module),
//                   and the rest of its last page holds 00 (or HH)
//   @depends 2 3    the current module needs modules 2 and 3 (from 1), for
//                   the extended dictionary
//   @extended [count:HHHH] [len:HHHH]
//                   write the extended dictionary, with a forged module count
//                   or length word
//   @entry "name" module:N | page:HHHH [block:N bucket:N]
//                   one more dictionary entry, placed by the hash or where given
//   @omit "name"    a public left out of the dictionary
//   @after fields   bytes after the dictionaries (a librarian's own data)
//   @poke HHHH fields
//                   bytes written over the finished library at a file offset
// The header's dictionary offset and block count, the end record's length and
// the dictionary are computed: every public of the modules' PUBDEF, PUBD32,
// COMDEF, ALIAS and import definition records, and each module's name with
// "!", entered under the module's page by the librarians' hash.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fixture {

// Compiles fixture text. On an error returns false and describes it (with its
// line number) in `error`.
bool compile(std::string_view text, std::vector<std::uint8_t>& out, std::string& error);

}  // namespace fixture
