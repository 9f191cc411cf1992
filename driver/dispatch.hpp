// The record dispatch table: one row per pair of record types, 0x6E + 2k for
// the 16-bit form and 0x6F + 2k for the 32-bit form, with both forms' names,
// the option letter that selects the records in quiet mode (0 for none) and
// the handler that serves both. Types outside 0x6E to 0xCB are shown by the
// row of 0x9E.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "records/handlers.hpp"
#include "records/record_types.hpp"

namespace modpeek {

struct record_kind {
    std::string_view name16;
    std::string_view name32;
    char selected_by;
    void (*handler)(const record_context&);
};

inline constexpr std::uint8_t first_record_type = omf::RHEADR;
inline constexpr std::uint8_t last_record_type = omf::LLNAMES + 1;
// A type that the format leaves undefined, whose row shows the record as a
// hex dump under the name ***UNK.
inline constexpr std::uint8_t unknown_record_type = 0x9E;

inline constexpr std::array<record_kind, 47> record_kinds = {{
    {"RHEADR",  "RHEADR",  0,   generic_dump},   // 6E
    {"REGINT",  "REGINT",  0,   generic_dump},   // 70
    {"REDATA",  "REDATA",  0,   generic_dump},   // 72
    {"RIDATA",  "RIDATA",  0,   generic_dump},   // 74
    {"OVLDEF",  "OVLDEF",  0,   handle_ovldef},  // 76
    {"ENDREC",  "ENDREC",  0,   handle_endrec},  // 78
    {"BLKDEF",  "BLKDEF",  0,   handle_blkdef},  // 7A
    {"BLKEND",  "BLKEND",  0,   handle_blkend},  // 7C
    {"DEBSYM",  "DEBSYM",  0,   handle_debsym},  // 7E
    {"THEADR",  "THEADR",  0,   handle_theadr},  // 80
    {"LHEADR",  "LHEADR",  0,   handle_lheadr},  // 82
    {"PEDATA",  "PEDATA",  0,   generic_dump},   // 84
    {"PIDATA",  "PIDATA",  0,   generic_dump},   // 86
    {"COMENT",  "COMENT",  0,   handle_coment},  // 88
    {"MODEND",  "MODE32",  0,   handle_modend},  // 8A
    {"EXTDEF",  "EXTDEF",  'x', handle_extdef},  // 8C
    {"TYPDEF",  "TYPDEF",  0,   handle_typdef},  // 8E
    {"PUBDEF",  "PUBD32",  'p', handle_pubdef},  // 90
    {"LOCSYM",  "LOCSYM",  0,   handle_locsym},  // 92
    {"LINNUM",  "LINNUM",  0,   handle_linnum},  // 94
    {"LNAMES",  "LNAMES",  'n', handle_lnames},  // 96
    {"SEGDEF",  "SEGD32",  's', handle_segdef},  // 98
    {"GRPDEF",  "GRPDEF",  'g', handle_grpdef},  // 9A
    {"FIXUPP",  "FIXU32",  0,   handle_fixupp},  // 9C
    {"***UNK",  "***UNK",  0,   generic_dump},   // 9E
    {"LEDATA",  "LEDA32",  0,   handle_ledata},  // A0
    {"LIDATA",  "LIDA32",  0,   handle_lidata},  // A2
    {"LIBHED",  "LIBHED",  0,   generic_dump},   // A4
    {"LIBNAM",  "LIBNAM",  0,   handle_libnam},  // A6
    {"LIBLOC",  "LIBLOC",  0,   generic_dump},   // A8
    {"LIBDIC",  "LIBDIC",  0,   generic_dump},   // AA
    {"***UNK",  "***UNK",  0,   generic_dump},   // AC
    {"***UNK",  "***UNK",  0,   generic_dump},   // AE
    {"COMDEF",  "COMDEF",  'p', handle_comdef},  // B0
    {"BAKPAT",  "BAKPAT",  0,   handle_bakpat},  // B2
    {"LEXTDEF", "LEXTD32", 'x', handle_extdef},  // B4
    {"LPUBDEF", "LPUBD32", 'p', handle_pubdef},  // B6
    {"LCOMDEF", "LCOMDEF", 'p', handle_comdef},  // B8
    {"COMFIX",  "COMFI32", 0,   generic_dump},   // BA
    {"CEXTDEF", "CEXTDEF", 'x', handle_cextdef}, // BC
    {"***UNK",  "***UNK",  0,   generic_dump},   // BE
    {"SELDEF",  "SELDEF",  0,   generic_dump},   // C0
    {"COMDAT",  "COMDA32", 0,   handle_comdat},  // C2
    {"LINSYM",  "LINSY32", 0,   handle_linsym},  // C4
    {"ALIAS",   "ALIAS",   0,   handle_alias},   // C6
    {"NBKPAT",  "NBKPA32", 0,   handle_nbkpat},  // C8
    {"LLNAMES", "LLNAMES", 'n', handle_lnames},  // CA
}};

// The row that serves a type from first_record_type to last_record_type.
constexpr const record_kind& record_kind_of(std::uint8_t type) {
    return record_kinds[static_cast<std::size_t>(type - first_record_type) / 2];
}

// The rows stand in the order of their types: each named type's row has its
// name.
static_assert(record_kinds.size() == (last_record_type - first_record_type + 1) / 2);
static_assert(record_kind_of(omf::RHEADR).name16 == "RHEADR" && record_kind_of(omf::OVLDEF).name16 == "OVLDEF" &&
              record_kind_of(omf::THEADR).name16 == "THEADR" && record_kind_of(omf::LHEADR).name16 == "LHEADR" &&
              record_kind_of(omf::COMENT).name16 == "COMENT" && record_kind_of(omf::MODEND).name16 == "MODEND" &&
              record_kind_of(omf::EXTDEF).name16 == "EXTDEF" && record_kind_of(omf::PUBDEF).name16 == "PUBDEF" &&
              record_kind_of(omf::LNAMES).name16 == "LNAMES" && record_kind_of(omf::SEGDEF).name16 == "SEGDEF" &&
              record_kind_of(omf::GRPDEF).name16 == "GRPDEF" && record_kind_of(omf::FIXUPP).name16 == "FIXUPP" &&
              record_kind_of(unknown_record_type).name16 == "***UNK" &&
              record_kind_of(omf::LEDATA).name16 == "LEDATA" && record_kind_of(omf::LIDATA).name16 == "LIDATA" &&
              record_kind_of(omf::LIBDIC).name16 == "LIBDIC" && record_kind_of(omf::COMDEF).name16 == "COMDEF" &&
              record_kind_of(omf::CEXTDEF).name16 == "CEXTDEF" && record_kind_of(omf::SELDEF).name16 == "SELDEF" &&
              record_kind_of(omf::COMDAT).name16 == "COMDAT" && record_kind_of(omf::ALIAS).name16 == "ALIAS" &&
              record_kind_of(omf::LLNAMES).name16 == "LLNAMES");

}  // namespace modpeek
