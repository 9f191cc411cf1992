// What --symbols and --undefined read alike from the records' values: the
// record form of a public or external (local or not). A name's bytes are
// name_text's (input/cursor.hpp), the weak externals of a COMENT of class A8
// the comment's value's (records/comments/comment_record.hpp).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "input/cursor.hpp"
#include "records/comments/comment_record.hpp"

namespace modpeek {

// The record being read is a local form: LEXTDEF (LEXTD32), LPUBDEF
// (LPUBD32), LCOMDEF.
bool current_record_local();


}  // namespace modpeek
