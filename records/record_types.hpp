// The OMF record types by the format's names: the type byte of each record's
// 16-bit form. A record whose form has 32-bit fields takes the odd type one
// above (MODEND 8A, MODE32 8B); both forms share a name, a row of the
// dispatch table and a handler.
#pragma once

#include <cstdint>

namespace modpeek::omf {

inline constexpr std::uint8_t RHEADR = 0x6E;
inline constexpr std::uint8_t REGINT = 0x70;
inline constexpr std::uint8_t REDATA = 0x72;
inline constexpr std::uint8_t RIDATA = 0x74;
inline constexpr std::uint8_t OVLDEF = 0x76;
inline constexpr std::uint8_t ENDREC = 0x78;
inline constexpr std::uint8_t BLKDEF = 0x7A;
inline constexpr std::uint8_t BLKEND = 0x7C;
inline constexpr std::uint8_t DEBSYM = 0x7E;
inline constexpr std::uint8_t THEADR = 0x80;
inline constexpr std::uint8_t LHEADR = 0x82;
inline constexpr std::uint8_t PEDATA = 0x84;
inline constexpr std::uint8_t PIDATA = 0x86;
inline constexpr std::uint8_t COMENT = 0x88;
inline constexpr std::uint8_t MODEND = 0x8A;
inline constexpr std::uint8_t EXTDEF = 0x8C;
inline constexpr std::uint8_t TYPDEF = 0x8E;
inline constexpr std::uint8_t PUBDEF = 0x90;
inline constexpr std::uint8_t LOCSYM = 0x92;
inline constexpr std::uint8_t LINNUM = 0x94;
inline constexpr std::uint8_t LNAMES = 0x96;
inline constexpr std::uint8_t SEGDEF = 0x98;
inline constexpr std::uint8_t GRPDEF = 0x9A;
inline constexpr std::uint8_t FIXUPP = 0x9C;
inline constexpr std::uint8_t LEDATA = 0xA0;
inline constexpr std::uint8_t LIDATA = 0xA2;
inline constexpr std::uint8_t LIBHED = 0xA4;
inline constexpr std::uint8_t LIBNAM = 0xA6;
inline constexpr std::uint8_t LIBLOC = 0xA8;
inline constexpr std::uint8_t LIBDIC = 0xAA;
inline constexpr std::uint8_t COMDEF = 0xB0;
inline constexpr std::uint8_t BAKPAT = 0xB2;
inline constexpr std::uint8_t LEXTDEF = 0xB4;
inline constexpr std::uint8_t LPUBDEF = 0xB6;
inline constexpr std::uint8_t LCOMDEF = 0xB8;
inline constexpr std::uint8_t COMFIX = 0xBA;
inline constexpr std::uint8_t CEXTDEF = 0xBC;
inline constexpr std::uint8_t SELDEF = 0xC0;
inline constexpr std::uint8_t COMDAT = 0xC2;
inline constexpr std::uint8_t LINSYM = 0xC4;
inline constexpr std::uint8_t ALIAS = 0xC6;
inline constexpr std::uint8_t NBKPAT = 0xC8;
inline constexpr std::uint8_t LLNAMES = 0xCA;

// The record's type with its 32-bit bit cleared: the type of its 16-bit form.
constexpr std::uint8_t form16(std::uint8_t type) { return static_cast<std::uint8_t>(type & 0xFEu); }

// Whether a record of this type begins a module: THEADR or LHEADR, in either
// form, as the listing names and handles them (a type 81 is listed as THEADR;
// --check reports that the format defines no 32-bit form of it). A header
// met within a module, before its MODEND, names a source file of the module.
constexpr bool is_module_header(std::uint8_t type) { return form16(type) == THEADR || form16(type) == LHEADR; }

// Whether a record of this type ends a module: MODEND or MODE32.
constexpr bool is_module_end(std::uint8_t type) { return form16(type) == MODEND; }

}  // namespace modpeek::omf
