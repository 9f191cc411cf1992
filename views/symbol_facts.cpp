/*
 * Tells a local record by its type byte, and decodes a comment's text into index pairs, dropping
 * an incomplete last one.
 */
#include "views/symbol_facts.hpp"

#include "records/comments/comment_record.hpp"
#include "records/context.hpp"
#include "records/record_types.hpp"

namespace modpeek {

bool current_record_local() {
    // Clearing bit 0 folds each odd type onto its even twin: B5 is tested as B4.
    const std::uint8_t type = static_cast<std::uint8_t>(current_record.type & 0xFEu);
    return type == 0xB4 || type == 0xB6 || type == 0xB8;
}

void read_weak_pairs(const comment_record& record, std::vector<std::pair<std::uint16_t, std::uint16_t>>& pairs) {
    // The symbols view passes the same vector for each comment, so earlier pairs must go.
    pairs.clear();
    std::span<const std::uint8_t> text = record.text;
    std::size_t at = 0;
    // An OMF index: one byte, or two when the first has its top bit set.
    auto index = [&](std::uint16_t& value) {
        if (at >= text.size()) return false;
        std::uint8_t first = text[at++];
        if ((first & 0x80u) == 0) {
            value = first;
            return true;
        }
        if (at >= text.size()) return false;
        // The first byte gives the high seven bits: 81 02 becomes 0x102, 258.
        value = static_cast<std::uint16_t>(((first & 0x7Fu) << 8u) | text[at++]);
        return true;
    };
    std::uint16_t weak = 0;
    std::uint16_t fallback = 0;
    while (index(weak) && index(fallback)) pairs.emplace_back(weak, fallback);
}

}  // namespace modpeek
