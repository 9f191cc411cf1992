/*
 * Answers from the shared current record, so the result holds only until the next one is read.
 */
#include "views/symbol_facts.hpp"

#include "records/context.hpp"
#include "records/record_types.hpp"

namespace modpeek {

// Clearing bit 0 lets the 32-bit forms match too: B7 becomes B6.
bool current_record_local() {
    const std::uint8_t type = static_cast<std::uint8_t>(current_record.type & 0xFEu);
    return type == 0xB4 || type == 0xB6 || type == 0xB8;
}

}  // namespace modpeek
