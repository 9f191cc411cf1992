// OVLDEF and ENDREC as values, read once by read_overlay_record and
// read_end_record; the listing and the observers take them from the value.
#pragma once

#include <cstdint>

#include "input/cursor.hpp"

namespace modpeek {

// OVLDEF: an overlay, its location and the overlays it is adjacent to or
// shares with.
struct overlay_record {
    // The overlay table had no room: nothing was read, and the listing ends
    // with its full-table message.
    bool table_full = false;
    name_ref name;             // cut at the end of the record's body, as the listing shows it
    std::uint16_t entry = 0;   // its place in the overlay table, from 1
    std::uint32_t location = 0;
    std::uint8_t attributes = 0;  // bits 0 (adjacent) and 1 (shared) of the attribute byte
    std::uint16_t adjacent_to = 0;  // overlay indexes, where the attributes give them
    std::uint16_t shared_with = 0;

    static constexpr std::uint8_t adjacent = 0x01;
    static constexpr std::uint8_t shared = 0x02;
    bool is_adjacent() const { return (attributes & adjacent) != 0; }
    bool is_shared() const { return (attributes & shared) != 0; }
};

// Reads the body at the cursor into `record`, defining the overlay in the
// overlay table before its indexes are read, so that it can name itself.
void read_overlay_record(overlay_record& record);

// ENDREC: the end of an overlay (0) or of a block (1); another type is
// illegal, and ends the run.
struct end_record {
    std::uint8_t end_type = 0;
    static constexpr std::uint8_t end_of_overlay = 0;
    static constexpr std::uint8_t end_of_block = 1;
    bool known() const { return end_type == end_of_overlay || end_type == end_of_block; }
};

end_record read_end_record();

}  // namespace modpeek
