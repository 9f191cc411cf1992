// The record dispatch table: one row per pair of record types, 0x6E + 2k for
// the 16-bit form and 0x6F + 2k for the 32-bit form, with both forms' names
// and the handler that serves both. Types outside 0x6E to 0xCB are shown by
// the row of 0x9E.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "records/handlers.hpp"

namespace modpeek {

struct record_kind {
    std::string_view name16;
    std::string_view name32;
    void (*handler)();
};

inline constexpr std::uint8_t first_record_type = 0x6E;
inline constexpr std::uint8_t last_record_type = 0xCB;
inline constexpr std::uint8_t unknown_record_type = 0x9E;

inline constexpr std::array<record_kind, 47> record_kinds = {{
    {"RHEADR", "RHEADR", generic_dump},     // 6E
    {"REGINT", "REGINT", generic_dump},     // 70
    {"REDATA", "REDATA", generic_dump},     // 72
    {"RIDATA", "RIDATA", generic_dump},     // 74
    {"OVLDEF", "OVLDEF", handle_ovldef},     // 76
    {"ENDREC", "ENDREC", handle_endrec},     // 78
    {"BLKDEF", "BLKDEF", handle_blkdef},     // 7A
    {"BLKEND", "BLKEND", handle_blkend},     // 7C
    {"DEBSYM", "DEBSYM", handle_debsym},     // 7E
    {"THEADR", "THEADR", handle_theadr},     // 80
    {"LHEADR", "LHEADR", handle_lheadr},     // 82
    {"PEDATA", "PEDATA", generic_dump},     // 84
    {"PIDATA", "PIDATA", generic_dump},     // 86
    {"COMENT", "COMENT", handle_coment},     // 88
    {"MODEND", "MODE32", handle_modend},     // 8A
    {"EXTDEF", "EXTDEF", handle_extdef},     // 8C
    {"TYPDEF", "TYPDEF", handle_typdef},     // 8E
    {"PUBDEF", "PUBD32", handle_pubdef},     // 90
    {"LOCSYM", "LOCSYM", handle_locsym},     // 92
    {"LINNUM", "LINNUM", handle_linnum},     // 94
    {"LNAMES", "LNAMES", handle_lnames},     // 96
    {"SEGDEF", "SEGD32", handle_segdef},     // 98
    {"GRPDEF", "GRPDEF", handle_grpdef},     // 9A
    {"FIXUPP", "FIXU32", handle_fixupp},     // 9C
    {"***UNK", "***UNK", generic_dump},     // 9E
    {"LEDATA", "LEDA32", handle_ledata},     // A0
    {"LIDATA", "LIDA32", handle_lidata},     // A2
    {"LIBHED", "LIBHED", generic_dump},     // A4
    {"LIBNAM", "LIBNAM", handle_libnam},     // A6
    {"LIBLOC", "LIBLOC", generic_dump},     // A8
    {"LIBDIC", "LIBDIC", generic_dump},     // AA
    {"***UNK", "***UNK", generic_dump},     // AC
    {"***UNK", "***UNK", generic_dump},     // AE
    {"COMDEF", "COMDEF", handle_comdef},     // B0
    {"BAKPAT", "BAKPAT", handle_bakpat},     // B2
    {"LEXTDEF", "LEXTD32", handle_extdef},   // B4
    {"LPUBDEF", "LPUBD32", handle_pubdef},   // B6
    {"LCOMDEF", "LCOMDEF", handle_comdef},   // B8
    {"COMFIX", "COMFI32", generic_dump},    // BA
    {"CEXTDEF", "CEXTDEF", handle_cextdef},   // BC
    {"***UNK", "***UNK", generic_dump},     // BE
    {"SELDEF", "SELDEF", generic_dump},     // C0
    {"COMDAT", "COMDA32", handle_comdat},    // C2
    {"LINSYM", "LINSY32", handle_linsym},    // C4
    {"ALIAS", "ALIAS", handle_alias},       // C6
    {"NBKPAT", "NBKPA32", handle_nbkpat},    // C8
    {"LLNAMES", "LLNAMES", handle_lnames},   // CA
}};

}  // namespace modpeek
