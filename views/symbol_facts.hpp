// What --symbols and --undefined read alike from the records' values: the
// record form of a public or external (local or not), a name's bytes, and
// the weak externals of a COMENT of class A8.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "input/cursor.hpp"

namespace modpeek {

struct comment_record;

// The bytes of a name, every one its length byte counts inside the block
// that holds it: a NUL byte is a byte of the name like any other (the
// listing shows a name up to its first NUL, but a linker compares the whole
// counted name).
inline std::string_view name_text(name_ref name) {
    if (name.available == 0) return {};
    const image_pos size = std::min<image_pos>(name.length, name.available - 1);
    return {reinterpret_cast<const char*>(name.bytes + 1), size};
}

// The record being read is a local form: LEXTDEF (LEXTD32), LPUBDEF
// (LPUBD32), LCOMDEF.
bool current_record_local();

// The comment class of the weak externals.
inline constexpr std::uint8_t weak_external_class = 0xA8;
// COMENT class A9: lazy externals, in the layout of the weak ones.
inline constexpr std::uint8_t lazy_external_class = 0xA9;

// The pairs of a weak-externals comment: the index of the weak external and
// that of its default resolution, both in the module's external numbering,
// as far as the comment's text holds whole pairs.
void read_weak_pairs(const comment_record& record, std::vector<std::pair<std::uint16_t, std::uint16_t>>& pairs);

}  // namespace modpeek
