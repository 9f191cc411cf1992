#include "library/layout.hpp"

#include <algorithm>
#include <numeric>

#include "input/cursor.hpp"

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

bool is_module_header(std::uint8_t type) { return type == 0x80 || type == 0x82; }
bool is_module_end(std::uint8_t type) { return type == 0x8A || type == 0x8B; }

// The first page boundary at or after `at`, never beyond `limit`.
image_pos page_boundary_from(image_pos at, image_pos limit) {
    const image_pos page = lib_header.page_size;
    return std::min(limit, (at + page - 1) / page * page);
}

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
    for (std::uint32_t b = 0; b < blocks_in_file; ++b) {
        const image_pos block_at = image_pos{lib_header.dictionary_offset} + image_pos{b} * dictionary_block_size;
        const std::uint8_t* block = image_bytes(block_at, dictionary_block_size).data();
        if (block[free_space_byte] == block_full) ++full_blocks;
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
        image_pos next = at + 3 + word_at(at + 1);
        if (next > module_area_end) break;
        if (is_module_end(image_byte(at))) {
            set_module_end(m, next, true);
            return;
        }
        at = next;
    }
    set_module_end(m, module_area_end, false);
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
}

}  // namespace modpeek
