// The generic record dump: sixteen bytes to a line with address, hex and
// characters, for records and stretches of records that are not decoded.
#pragma once

#include <cstdint>

namespace modpeek {

// Set by dump_record_hex, cleared by the walker before each handler, so that
// option d does not dump a record that was already shown in hex.
inline bool dumped_flag = false;

// Shows and consumes the rest of the current record's body (not forced).
// The first line shows `start_address`; later lines the next multiples of 16,
// wrapping from FFF0 to 0000.
void dump_record_hex(std::uint16_t start_address);

}  // namespace modpeek
