// State of the data records that outlives one record: of one module (data
// offset, pending iterated line) and of the run (the reports of option f).
#pragma once

#include <array>
#include <cstdint>

#include "records/data/fixup.hpp"
#include "records/defs/tables.hpp"
#include "records/observer.hpp"

namespace modpeek {

// Data offset of the last LEDATA, LIDATA or COMDAT record; FIXUPP adds its low
// 16 bits to each fix-up's location. 0 at start.
inline std::uint32_t current_data_offset = 0;

// Characters on the pending iterated-data line after its 9-space indent
// (LIDATA and iterated COMDAT); 0 when nothing is pending.
inline std::uint16_t data_column = 0;

// Option f: one flag per reported frame/target code ("01", "20", "21", "50",
// "51", "52"), set by the fix-up frame code once the code has been written to
// standard error: each is reported once a run. Cleared by the run's reset.
inline std::array<bool, 6> reported_codes{};

// The data record being read (LEDATA, LIDATA, or COMDAT with segment 0),
// whose data starts at the cursor: the fix-ups that follow apply to it.
inline void set_data_record(std::uint16_t segment, std::uint32_t offset, bool iterated) {
    current_data_offset = offset;
    module_fixups.data_segment = segment;
    module_fixups.data_offset = offset;
    module_fixups.data_at = cursor.pos;
    module_fixups.data_size = remaining_count();
    module_fixups.data_iterated = iterated;
}

// The data record being read as its observers hear it, its data starting at
// the cursor: the header's segment and offset and the body's bytes from the
// cursor on (none when a header field ran past the body).
inline data_record data_after_header(std::uint16_t segment, std::uint32_t offset) {
    data_record d;
    d.segment = segment;
    d.offset = offset;
    d.size = remaining_count();
    d.header_ran_past = ran_past_body();
    d.at = cursor.pos;
    const image_pos end = std::min<image_pos>(cursor.end, file_image.size());
    if (cursor.pos < end) d.bytes = file_image.subspan(cursor.pos, end - cursor.pos);
    return d;
}

// Set by MODEND: the next THEADR or LHEADR begins a module, whose fix-up
// state starts afresh. True at the start.
inline bool module_ended = true;

// THEADR or LHEADR: a header after a MODEND (or the first) begins a module;
// one within a module names a source file of it, and nothing restarts.
inline void begin_module_header() {
    if (!module_ended) return;
    module_ended = false;
    module_fixups = {};
    start_module_numbering();
}

// Start state of a module's data records.
inline void reset_data_state() {
    current_data_offset = 0;
    data_column = 0;
    module_fixups = {};
    module_ended = true;
}

}  // namespace modpeek
