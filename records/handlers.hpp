// The record handlers named by the record dispatch table. Each reads its
// record's body through the record cursor and leaves its remaining count at 0.
#pragma once

namespace modpeek {

// Records shown as a hex dump from address 0000 (types not decoded).
void generic_dump();

void handle_theadr();   // THEADR (80)
void handle_lheadr();   // LHEADR (82)
void handle_libnam();   // LIBNAM (A6)
void handle_lnames();   // LNAMES (96), LLNAMES (CA)
void handle_segdef();   // SEGDEF (98), SEGD32 (99)
void handle_grpdef();   // GRPDEF (9A)
void handle_extdef();   // EXTDEF (8C), LEXTDEF (B4)
void handle_cextdef();  // CEXTDEF (BC)
void handle_comdef();   // COMDEF (B0), LCOMDEF (B8)
void handle_typdef();   // TYPDEF (8E)
void handle_pubdef();   // PUBDEF (90), PUBD32 (91), LPUBDEF (B6), LPUBD32 (B7)
void handle_ledata();   // LEDATA (A0), LEDA32 (A1)
void handle_lidata();   // LIDATA (A2), LIDA32 (A3)
void handle_fixupp();   // FIXUPP (9C), FIXU32 (9D)
void handle_modend();   // MODEND (8A), MODE32 (8B)
void handle_bakpat();   // BAKPAT (B2)
void handle_nbkpat();   // NBKPAT (C8), NBKPA32 (C9)
void handle_comdat();   // COMDAT (C2), COMDA32 (C3)
void handle_coment();   // COMENT (88)
void handle_linnum();   // LINNUM (94)
void handle_linsym();   // LINSYM (C4), LINSY32 (C5)
void handle_locsym();   // LOCSYM (92)
void handle_blkdef();   // BLKDEF (7A)
void handle_blkend();   // BLKEND (7C)
void handle_debsym();   // DEBSYM (7E)
void handle_ovldef();   // OVLDEF (76)
void handle_endrec();   // ENDREC (78)
void handle_alias();    // ALIAS (C6)

}  // namespace modpeek
