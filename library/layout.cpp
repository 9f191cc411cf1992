#include "library/layout.hpp"

#include <algorithm>
#include <numeric>

#include "input/cursor.hpp"
#include "library/extended_dictionary.hpp"
#include "records/module_bounds.hpp"
#include "records/record_types.hpp"

namespace modpeek {

namespace {

constexpr std::uint8_t header_type = 0xF0;
constexpr std::uint8_t end_record_type = 0xF1;
constexpr std::uint32_t header_fields_size = 10;  // type, length, offset, blocks, flags
constexpr std::uint32_t smallest_page = 16;
constexpr std::uint32_t largest_page = 32768;

image_pos image_size() { return file_image.size(); }

// The little-endian word at `at`; bytes beyond the image read as 0.
std::uint32_t word_at(image_pos at) { return image_byte(at) | (std::uint32_t{image_byte(at + 1)} << 8); }

using omf::is_module_header;
bool is_module_end(std::uint8_t type) { return type == 0x8A || type == 0x8B; }

// The first page boundary at or after `at`, never beyond `limit`.
image_pos page_boundary_from(image_pos at, image_pos limit) {
    const image_pos page = lib_header.page_size;
    return std::min(limit, (at + page - 1) / page * page);
}

// A THEADR or LHEADR record at `at` that holds one name and its checksum
// byte, inside the module area, with a checksum of 0 or one that is right:
// what a page after a damaged module must start with to be taken as the
// start of the next.
bool sound_header_at(image_pos at) {
    if (!is_module_header(image_byte(at)) || at + 5 > module_area_end) return false;
    const image_pos length = word_at(at + 1);
    if (length != image_pos{image_byte(at + 3)} + 2 || at + 3 + length > module_area_end) return false;
    std::uint8_t sum = 0;
    for (image_pos k = at; k < at + 3 + length; ++k) sum = static_cast<std::uint8_t>(sum + image_byte(k));
    return sum == 0 || image_byte(at + 2 + length) == 0;
}

// By block of the file's dictionary: 1 where a lookup that reaches the block
// ends there (the block is not marked full and has an empty bucket), read once
// with the entries so that each lookup steps over a block at one probe.
std::vector<std::uint8_t> lookup_stops;

// The pages that the dictionary's entries name, sorted, without repeats:
// made when a damaged module first needs them.
std::vector<std::uint16_t> named_pages;
bool named_pages_sorted = false;

void read_header() {
    lib_header = {};
    if (image_size() < header_fields_size) {
        if (image_size() >= 3) lib_header.page_size = word_at(1) + 3;
        return;
    }
    lib_header.complete = true;
    lib_header.page_size = word_at(1) + 3;
    lib_header.dictionary_offset = word_at(3) | (word_at(5) << 16);
    lib_header.dictionary_blocks = static_cast<std::uint16_t>(word_at(7));
    lib_header.flags = image_byte(9);
    std::uint32_t page = lib_header.page_size;
    page_size_valid = page >= smallest_page && page <= largest_page && (page & (page - 1)) == 0;
    dictionary_in_file = lib_header.dictionary_offset >= page && dictionary_end() <= image_size();
    if (lib_header.dictionary_offset >= page && lib_header.dictionary_offset <= image_size())
        blocks_in_file = static_cast<std::uint32_t>(std::min<image_pos>(
            lib_header.dictionary_blocks, (image_size() - lib_header.dictionary_offset) / dictionary_block_size));
    module_area_end = lib_header.dictionary_offset >= page && lib_header.dictionary_offset <= image_size()
                          ? lib_header.dictionary_offset
                          : image_size();
}


void read_dictionary() {
    // The used buckets are counted first, so that the entries take their
    // room once, without the growth of the vector.
    std::size_t used = 0;
    for (std::uint32_t b = 0; b < blocks_in_file; ++b) {
        const image_pos block_at = image_pos{lib_header.dictionary_offset} + image_pos{b} * dictionary_block_size;
        const std::uint8_t* block = image_bytes(block_at, dictionary_buckets).data();
        for (unsigned k = 0; k < dictionary_buckets; ++k) used += block[k] != 0 ? 1 : 0;
    }
    dict_entries.reserve(used);
    lookup_stops.assign(blocks_in_file, 0);
    for (std::uint32_t b = 0; b < blocks_in_file; ++b) {
        const image_pos block_at = image_pos{lib_header.dictionary_offset} + image_pos{b} * dictionary_block_size;
        const std::uint8_t* block = image_bytes(block_at, dictionary_block_size).data();
        if (block[free_space_byte] == block_full) ++full_blocks;
        lookup_stops[b] = block[free_space_byte] != block_full &&
                          std::find(block, block + dictionary_buckets, std::uint8_t{0}) != block + dictionary_buckets;
        for (unsigned k = 0; k < dictionary_buckets; ++k) {
            if (block[k] == 0) continue;
            dictionary_entry e;
            e.block = static_cast<std::uint16_t>(b);
            e.bucket = static_cast<std::uint8_t>(k);
            std::uint32_t at = block[k] * 2u;
            if (at <= free_space_byte) {
                e.fault = bucket_fault::into_bucket_area;
            } else if (at + 1 + block[at] + 2 > dictionary_block_size) {
                e.fault = bucket_fault::past_block;
            } else {
                e.name = std::string_view(reinterpret_cast<const char*>(block + at + 1), block[at]);
                std::uint32_t page_at = at + 1 + block[at];
                e.page = static_cast<std::uint16_t>(block[page_at] | (block[page_at + 1] << 8));
            }
            dict_entries.push_back(e);
        }
    }
}

constexpr std::uint16_t rol2(std::uint16_t v) { return static_cast<std::uint16_t>(v << 2 | v >> 14); }
constexpr std::uint16_t ror2(std::uint16_t v) { return static_cast<std::uint16_t>(v >> 2 | v << 14); }

// True when `to` is reached from `from` by steps of `delta` modulo `count`:
// when the greatest common divisor of delta and count divides the distance.
bool reachable(unsigned from, unsigned to, unsigned delta, unsigned count) {
    unsigned distance = (to + count - from % count) % count;
    return distance % std::gcd(delta, count) == 0;
}

}  // namespace

dictionary_probe hash_name(std::string_view name, std::uint16_t blocks) {
    // Front bytes are the length byte, then the name's characters but the
    // last; back bytes the characters from the last to the first. Each byte
    // counts with bit 5 set, which makes letters of either case hash alike.
    std::uint16_t block = 0, block_delta = 0, bucket = 0, bucket_delta = 0;
    const std::size_t n = name.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t front = static_cast<std::uint8_t>(i == 0 ? n : static_cast<std::uint8_t>(name[i - 1]));
        std::uint8_t back = static_cast<std::uint8_t>(name[n - 1 - i]);
        front |= 0x20;
        back |= 0x20;
        block = rol2(block) ^ front;
        bucket_delta = ror2(bucket_delta) ^ front;
        bucket = ror2(bucket) ^ back;
        block_delta = rol2(block_delta) ^ back;
    }
    dictionary_probe p{};
    if (blocks != 0) {
        p.block = static_cast<std::uint16_t>(block % blocks);
        p.block_delta = static_cast<std::uint16_t>(block_delta % blocks);
    }
    p.bucket = static_cast<std::uint16_t>(bucket % dictionary_buckets);
    p.bucket_delta = static_cast<std::uint16_t>(bucket_delta % dictionary_buckets);
    if (p.block_delta == 0) p.block_delta = 1;
    if (p.bucket_delta == 0) p.bucket_delta = 1;
    return p;
}

bool on_probe_sequence(std::string_view name, std::uint16_t block, std::uint8_t bucket) {
    std::uint16_t blocks = lib_header.dictionary_blocks;
    if (blocks == 0) return false;
    dictionary_probe p = hash_name(name, blocks);
    return reachable(p.block, block, p.block_delta, blocks) &&
           reachable(p.bucket, bucket, p.bucket_delta, dictionary_buckets);
}

bool found_by_lookup(std::string_view name, std::uint16_t block, std::uint8_t bucket) {
    const std::uint16_t blocks = lib_header.dictionary_blocks;
    if (blocks == 0) return false;
    const dictionary_probe p = hash_name(name, blocks);
    auto bucket_area = [](std::uint16_t b) {
        const image_pos block_at = image_pos{lib_header.dictionary_offset} + image_pos{b} * dictionary_block_size;
        return image_bytes(block_at, dictionary_block_size).data();
    };
    std::uint16_t b = p.block;
    for (std::uint32_t visit = 0; visit < blocks && visit < most_blocks_looked_up; ++visit) {
        if (b >= blocks_in_file) return true;
        if (b == block) {
            // The entry's own block: the buckets from the name's, up to the
            // entry or an empty bucket (past which a full block sends the
            // lookup on to the next block).
            const std::uint8_t* bytes = bucket_area(b);
            std::uint16_t k = p.bucket;
            for (unsigned tries = 0; tries < dictionary_buckets; ++tries) {
                if (k == bucket) return true;
                if (bytes[k] == 0) {
                    if (bytes[free_space_byte] != block_full) return false;
                    break;
                }
                k = static_cast<std::uint16_t>((k + p.bucket_delta) % dictionary_buckets);
            }
        } else if (lookup_stops[b] != 0) {
            // The bucket step is prime to the 37 buckets: the lookup meets
            // every bucket of the block, an empty one among them.
            return false;
        }
        b = static_cast<std::uint16_t>((b + p.block_delta) % blocks);
    }
    // Past the blocks a lookup is followed through: taken as found.
    return true;
}

bool has_dictionary() { return lib_header.dictionary_offset != 0 || lib_header.dictionary_blocks != 0; }

bool same_public_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if ((lib_header.flags & 1) != 0) return a == b;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

int module_at_page(std::uint16_t page) {
    std::uint64_t start = std::uint64_t{page} * lib_header.page_size;
    auto it = std::lower_bound(lib_modules.begin(), lib_modules.end(), start,
                               [](const library_module& m, std::uint64_t s) { return m.start < s; });
    if (it == lib_modules.end() || it->start != start) return -1;
    return static_cast<int>(it - lib_modules.begin());
}

// Between modules lies padding up to the next page boundary; a page that
// begins with 00 is padding as a whole.
bool find_module_start(image_pos& at) {
    if (!lib_header.complete || end_record_found) return false;
    while (at < module_area_end) {
        std::uint8_t type = image_byte(at);
        if (type == end_record_type) {
            end_record_found = true;
            end_record_offset = at;
            return false;
        }
        if (type != 0x00 || at % lib_header.page_size != 0) return true;
        at = page_boundary_from(at + 1, module_area_end);
    }
    return false;
}

library_module module_starting_at(image_pos start) {
    library_module m;
    m.start = start;
    m.headed = is_module_header(image_byte(start));
    if (m.headed && start + 4 <= module_area_end) {
        // The name's characters, as far as they lie before the header
        // record's checksum byte and inside the module area.
        image_pos checksum_at = std::min(module_area_end, start + 2 + word_at(start + 1));
        image_pos n = checksum_at > start + 4 ? std::min<image_pos>(image_byte(start + 3), checksum_at - start - 4) : 0;
        m.name = std::string_view(reinterpret_cast<const char*>(file_image.data() + start + 4), n);
    }
    m.end = m.next = module_area_end;
    return m;
}

// A module that follows its predecessor straight away, without padding to the
// page, is found too (the listing reports it).
void set_module_end(library_module& m, image_pos end, bool ended) {
    m.end = std::min(end, module_area_end);
    m.ended = ended;
    m.next = page_boundary_from(m.end, module_area_end);
    if (m.end < m.next && is_module_header(image_byte(m.end))) m.next = m.end;
}

void find_module_end(library_module& m) {
    image_pos at = m.start;
    while (at + 3 <= module_area_end) {
        if (at != m.start && omf::header_begins_module(at, module_area_end)) {
            set_module_end(m, at, false);
            m.cut_by_header = true;
            return;
        }
        image_pos next = at + 3 + word_at(at + 1);
        if (next > module_area_end) break;
        if (is_module_end(image_byte(at))) {
            set_module_end(m, next, true);
            return;
        }
        at = next;
    }
    set_module_end(m, module_area_end, false);
    m.end = m.next = resume_after_damage(m, at);
}

image_pos resume_after_damage(const library_module& m, image_pos damage) {
    const image_pos named = named_module_before(m, damage + 1);
    if (named <= damage) return named;
    for (image_pos p = page_boundary_from(damage + 1, module_area_end); p < module_area_end;
         p = page_boundary_from(p + 1, module_area_end)) {
        if (sound_header_at(p) || (image_byte(p) == end_record_type && end_record_in_place(p))) return p;
    }
    return module_area_end;
}

image_pos named_module_before(const library_module& m, image_pos limit) {
    if (!named_pages_sorted) {
        for (const dictionary_entry& e : dict_entries)
            if (e.fault == bucket_fault::none) named_pages.push_back(e.page);
        std::sort(named_pages.begin(), named_pages.end());
        named_pages.erase(std::unique(named_pages.begin(), named_pages.end()), named_pages.end());
        named_pages_sorted = true;
    }
    const image_pos page = lib_header.page_size;
    auto it = std::upper_bound(named_pages.begin(), named_pages.end(), m.start / page);
    for (; it != named_pages.end() && image_pos{*it} * page < limit; ++it)
        if (sound_header_at(image_pos{*it} * page)) return image_pos{*it} * page;
    return limit;
}

image_pos end_record_end(image_pos at) { return at + 3 + word_at(at + 1); }

bool end_record_in_place(image_pos at) {
    if (!dictionary_in_file) return false;
    const image_pos dictionary = lib_header.dictionary_offset;
    const image_pos end = end_record_end(at);
    if (end == dictionary) return true;
    return end < dictionary && end % lib_header.page_size == 0 &&
           (end + dictionary_block_size - 1) / dictionary_block_size * dictionary_block_size == dictionary &&
           std::all_of(file_image.begin() + static_cast<std::ptrdiff_t>(end),
                       file_image.begin() + static_cast<std::ptrdiff_t>(dictionary), [](std::uint8_t b) { return b == 0; });
}

std::uint64_t dictionary_end() {
    return std::uint64_t{lib_header.dictionary_offset} + std::uint64_t{lib_header.dictionary_blocks} * dictionary_block_size;
}

image_pos first_module_offset() { return lib_header.page_size; }

void find_all_modules() {
    image_pos at = first_module_offset();
    while (find_module_start(at)) {
        library_module m = module_starting_at(at);
        find_module_end(m);
        at = m.next;
        lib_modules.push_back(m);
    }
}

void resolve_entry_modules() {
    for (dictionary_entry& e : dict_entries)
        if (e.fault == bucket_fault::none) e.module = module_at_page(e.page);
}

void read_library_layout() {
    reset_library_layout();
    if (file_image.empty() || image_byte(0) != header_type) return;
    read_header();
    read_dictionary();
    read_extended_dictionary();
}

void reset_library_layout() {
    lib_header = {};
    page_size_valid = dictionary_in_file = false;
    module_area_end = blocks_in_file = 0;
    lib_modules.clear();
    end_record_found = false;
    end_record_offset = 0;
    dict_entries.clear();
    full_blocks = 0;
    lookup_stops.clear();
    named_pages.clear();
    named_pages_sorted = false;
    lib_extended_dictionary.present = false;
}

}  // namespace modpeek
