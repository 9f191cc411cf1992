// The record handlers named by the record dispatch table. Each is handed its
// record's context, reads the body through the record cursor and leaves its
// remaining count at 0.
#pragma once

#include "records/context.hpp"

namespace modpeek {

// Records shown as a hex dump from address 0000 (types not decoded).
void generic_dump(const record_context& record);

void handle_theadr(const record_context& record);   // THEADR (80)
void handle_lheadr(const record_context& record);   // LHEADR (82)
void handle_libnam(const record_context& record);   // LIBNAM (A6)
void handle_lnames(const record_context& record);   // LNAMES (96), LLNAMES (CA)
void handle_segdef(const record_context& record);   // SEGDEF (98), SEGD32 (99)
void handle_grpdef(const record_context& record);   // GRPDEF (9A)
void handle_extdef(const record_context& record);   // EXTDEF (8C), LEXTDEF (B4)
void handle_cextdef(const record_context& record);  // CEXTDEF (BC)
void handle_comdef(const record_context& record);   // COMDEF (B0), LCOMDEF (B8)
void handle_typdef(const record_context& record);   // TYPDEF (8E)
void handle_pubdef(const record_context& record);   // PUBDEF (90), PUBD32 (91), LPUBDEF (B6), LPUBD32 (B7)
void handle_ledata(const record_context& record);   // LEDATA (A0), LEDA32 (A1)
void handle_lidata(const record_context& record);   // LIDATA (A2), LIDA32 (A3)
void handle_fixupp(const record_context& record);   // FIXUPP (9C), FIXU32 (9D)
void handle_modend(const record_context& record);   // MODEND (8A), MODE32 (8B)
void handle_bakpat(const record_context& record);   // BAKPAT (B2)
void handle_nbkpat(const record_context& record);   // NBKPAT (C8), NBKPA32 (C9)
void handle_comdat(const record_context& record);   // COMDAT (C2), COMDA32 (C3)
void handle_coment(const record_context& record);   // COMENT (88)
void handle_linnum(const record_context& record);   // LINNUM (94)
void handle_linsym(const record_context& record);   // LINSYM (C4), LINSY32 (C5)
void handle_locsym(const record_context& record);   // LOCSYM (92)
void handle_blkdef(const record_context& record);   // BLKDEF (7A)
void handle_blkend(const record_context& record);   // BLKEND (7C)
void handle_debsym(const record_context& record);   // DEBSYM (7E)
void handle_ovldef(const record_context& record);   // OVLDEF (76)
void handle_endrec(const record_context& record);   // ENDREC (78)
void handle_alias(const record_context& record);    // ALIAS (C6)

}  // namespace modpeek
