#include "fixture_library.hpp"

#include <array>

namespace fixture {

namespace {

constexpr unsigned block_size = 512;
constexpr unsigned bucket_count = 37;
constexpr unsigned first_entry_offset = 38;  // after the 37 buckets and the free-space byte

// Where a name's search starts in the dictionary and how it steps on.
struct search_start {
    unsigned block, block_step, bucket, bucket_step;
};

std::uint16_t rotate_left2(std::uint16_t v) { return static_cast<std::uint16_t>((v << 2) | (v >> 14)); }
std::uint16_t rotate_right2(std::uint16_t v) { return static_cast<std::uint16_t>((v >> 2) | (v << 14)); }

// The librarians' hash. The name is taken as it is stored, length byte first:
// one cursor moves forward from the length byte, the other backward from the
// last character, and every byte counts with bit 5 set, so that the hash
// does not see case.
search_start where_to_search(const std::string& name, unsigned blocks) {
    std::string stored(1, static_cast<char>(name.size()));
    stored += name;
    std::uint16_t block = 0, block_step = 0, bucket = 0, bucket_step = 0;
    const char* forward = stored.data();
    const char* backward = stored.data() + stored.size() - 1;
    for (std::size_t left = name.size(); left > 0; --left, ++forward, --backward) {
        auto f = static_cast<std::uint16_t>(static_cast<unsigned char>(*forward) | 0x20u);
        auto b = static_cast<std::uint16_t>(static_cast<unsigned char>(*backward) | 0x20u);
        block = static_cast<std::uint16_t>(rotate_left2(block) ^ f);
        bucket_step = static_cast<std::uint16_t>(rotate_right2(bucket_step) ^ f);
        bucket = static_cast<std::uint16_t>(rotate_right2(bucket) ^ b);
        block_step = static_cast<std::uint16_t>(rotate_left2(block_step) ^ b);
    }
    search_start s{block % blocks, block_step % blocks, bucket % bucket_count, bucket_step % bucket_count};
    if (s.block_step == 0) s.block_step = 1;
    if (s.bucket_step == 0) s.bucket_step = 1;
    return s;
}

struct dictionary_block {
    std::array<std::uint8_t, block_size> bytes{};
    unsigned free = first_entry_offset;
    bool full = false;
};

// Writes the entry at the block's free space and points the bucket at it;
// false when it does not fit.
bool put_entry(dictionary_block& b, unsigned bucket, const std::string& name, std::uint16_t page) {
    unsigned size = 1 + static_cast<unsigned>(name.size()) + 2;
    size += size % 2;
    if (b.free + size > block_size) return false;
    b.bytes[bucket] = static_cast<std::uint8_t>(b.free / 2);
    b.bytes[b.free] = static_cast<std::uint8_t>(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) b.bytes[b.free + 1 + i] = static_cast<std::uint8_t>(name[i]);
    b.bytes[b.free + 1 + name.size()] = static_cast<std::uint8_t>(page);
    b.bytes[b.free + 2 + name.size()] = static_cast<std::uint8_t>(page >> 8);
    b.free += size;
    return true;
}

// Places the entry on its name's search path: the first empty bucket of the
// first block that has room. A block where an entry found no room (or no
// empty bucket) is marked full.
bool place_by_hash(std::vector<dictionary_block>& dict, const std::string& name, std::uint16_t page) {
    unsigned blocks = static_cast<unsigned>(dict.size());
    search_start s = where_to_search(name, blocks);
    for (unsigned tried = 0; tried < blocks; ++tried) {
        dictionary_block& b = dict[(s.block + tried * s.block_step) % blocks];
        if (b.full) continue;
        for (unsigned k = 0; k < bucket_count; ++k) {
            unsigned bucket = (s.bucket + k * s.bucket_step) % bucket_count;
            if (b.bytes[bucket] != 0) continue;
            if (put_entry(b, bucket, name, page)) return true;
            break;
        }
        b.full = true;
    }
    return false;
}

struct pending_entry {
    std::string name;
    std::uint16_t page;
};

// Reads the modules' records for what they define. The record layouts are the
// OMF ones; a record that runs short simply ends the scan of its body.
struct byte_reader {
    const std::vector<std::uint8_t>& bytes;
    std::size_t pos;
    std::size_t end;
    bool ok() const { return pos < end; }
    unsigned byte() { return pos < end ? bytes[pos++] : (pos++, 0u); }
    unsigned index() {
        unsigned first = byte();
        return (first & 0x80) != 0 ? ((first & 0x7F) << 8) | byte() : first;
    }
    std::string name() {
        unsigned n = byte();
        std::string s;
        for (unsigned i = 0; i < n && pos < end; ++i) s.push_back(static_cast<char>(bytes[pos++]));
        return s;
    }
    void skip(std::size_t n) { pos += n; }
    void communal_length() {
        unsigned first = byte();
        if (first == 0x81) skip(2);
        else if (first == 0x84) skip(3);
        else if (first == 0x88) skip(4);
    }
};

std::string without_path(std::string name) {
    std::size_t slash = name.find_last_of("\\/:");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

}  // namespace

void module_publics(const std::vector<std::uint8_t>& module, std::vector<std::string>& publics,
                    std::string& module_name) {
    bool named = false;
    for (std::size_t at = 0; at + 3 <= module.size();) {
        unsigned type = module[at];
        std::size_t length = module[at + 1] | (std::size_t{module[at + 2]} << 8);
        std::size_t body_end = std::min(module.size(), at + 3 + (length > 0 ? length - 1 : 0));
        byte_reader r{module, at + 3, body_end};
        if ((type == 0x80 || type == 0x82) && !named) {
            module_name = without_path(r.name());
            named = true;
        } else if (type == 0x90 || type == 0x91) {
            unsigned group = r.index();
            unsigned segment = r.index();
            if (group == 0 && segment == 0) r.skip(2);
            while (r.ok()) {
                publics.push_back(r.name());
                r.skip(type == 0x91 ? 4 : 2);
                r.index();
            }
        } else if (type == 0xB0) {
            while (r.ok()) {
                publics.push_back(r.name());
                r.index();
                unsigned kind = r.byte();
                if (kind == 0x61) r.communal_length();
                r.communal_length();
            }
        } else if (type == 0xC6) {
            while (r.ok()) {
                publics.push_back(r.name());
                r.name();
            }
        } else if (type == 0x88) {
            r.byte();
            unsigned comment_class = r.byte();
            unsigned subtype = r.byte();
            if (comment_class == 0xA0 && subtype == 0x01) {
                r.byte();
                publics.push_back(r.name());
            }
        }
        at += 3 + length;
    }
}

bool write_library(const library_plan& plan, std::vector<std::uint8_t>& out, std::string& error) {
    const unsigned page = plan.page_size;
    auto pad_to = [&](std::size_t boundary, std::uint8_t fill) {
        while (out.size() % boundary != 0) out.push_back(fill);
    };
    auto put_word = [&](std::size_t at, unsigned v) {
        out[at] = static_cast<std::uint8_t>(v);
        out[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };

    // Header: type, length (the page less 3), dictionary offset and blocks
    // (filled in below), flags, then zeros to the end of the page.
    out.assign(std::max(page, 10u), 0);
    out[0] = 0xF0;
    put_word(1, page - 3);
    out[9] = plan.case_sensitive ? 0x01 : 0x00;

    std::vector<std::uint16_t> pages;
    std::vector<pending_entry> entries;
    for (std::size_t m = 0; m < plan.modules.size(); ++m) {
        const library_module& mod = plan.modules[m];
        if (!mod.unaligned) pad_to(page, m == 0 ? 0 : plan.modules[m - 1].padding);
        pages.push_back(static_cast<std::uint16_t>(out.size() / page));
        out.insert(out.end(), mod.bytes.begin(), mod.bytes.end());
        std::vector<std::string> publics;
        std::string name;
        module_publics(mod.bytes, publics, name);
        for (const std::string& p : publics) {
            bool left_out = false;
            for (const std::string& o : plan.omitted) left_out = left_out || o == p;
            if (!left_out) entries.push_back({p, pages.back()});
        }
        if (plan.module_names) entries.push_back({name + "!", pages.back()});
    }
    if (!plan.modules.empty()) pad_to(page, plan.modules.back().padding);

    // End record: its length takes the dictionary to a multiple of 512.
    std::size_t end_at = out.size();
    out.insert(out.end(), {0xF1, 0, 0});
    pad_to(block_size, 0);
    put_word(end_at + 1, static_cast<unsigned>(out.size() - end_at - 3));

    std::vector<pending_entry> placed_as_given;
    std::vector<const library_entry*> explicit_places;
    for (const library_entry& e : plan.extra_entries) {
        std::uint16_t p = 0;
        if (e.page) {
            p = *e.page;
        } else if (e.module && *e.module >= 1 && *e.module <= pages.size()) {
            p = pages[*e.module - 1];
        } else {
            error = "entry " + e.name + " names no module";
            return false;
        }
        if (e.block || e.bucket) {
            explicit_places.push_back(&e);
            placed_as_given.push_back({e.name, p});
        } else {
            entries.push_back({e.name, p});
        }
    }

    // The dictionary: the blocks given, or the fewest that hold every entry.
    std::vector<dictionary_block> dict;
    for (unsigned blocks = plan.blocks != 0 ? plan.blocks : 1;; ++blocks) {
        dict.assign(blocks, dictionary_block{});
        bool all = true;
        for (std::size_t k = 0; k < explicit_places.size() && all; ++k) {
            const library_entry& e = *explicit_places[k];
            unsigned b = e.block.value_or(0), bucket = e.bucket.value_or(0);
            all = b < blocks && bucket < bucket_count && dict[b].bytes[bucket] == 0 &&
                  put_entry(dict[b], bucket, e.name, placed_as_given[k].page);
        }
        for (const pending_entry& e : entries) all = all && place_by_hash(dict, e.name, e.page);
        if (all) break;
        if (plan.blocks != 0 || blocks == 0xFFFF) {
            error = "the dictionary cannot hold its entries";
            return false;
        }
    }
    std::size_t dict_at = out.size();
    out[3] = static_cast<std::uint8_t>(dict_at);
    out[4] = static_cast<std::uint8_t>(dict_at >> 8);
    out[5] = static_cast<std::uint8_t>(dict_at >> 16);
    out[6] = static_cast<std::uint8_t>(dict_at >> 24);
    put_word(7, static_cast<unsigned>(dict.size()));
    for (dictionary_block& b : dict) {
        b.bytes[37] = b.full || b.free >= block_size ? 0xFF : static_cast<std::uint8_t>(b.free / 2);
        out.insert(out.end(), b.bytes.begin(), b.bytes.end());
    }

    // Extended dictionary: the module count, a table of page and list offset
    // (from the table's start) per module and an all-zero last entry, then
    // each module's list of module positions (from 0), ended by 0.
    if (plan.extended) {
        std::size_t n = plan.modules.size();
        std::vector<std::uint8_t> lists;
        std::vector<std::uint8_t> table;
        std::size_t table_size = (n + 1) * 4;
        for (std::size_t m = 0; m < n; ++m) {
            std::size_t list_offset = table_size + lists.size();
            table.insert(table.end(), {static_cast<std::uint8_t>(pages[m]), static_cast<std::uint8_t>(pages[m] >> 8),
                                       static_cast<std::uint8_t>(list_offset),
                                       static_cast<std::uint8_t>(list_offset >> 8)});
            for (unsigned d : plan.modules[m].depends) {
                lists.push_back(static_cast<std::uint8_t>(d - 1));
                lists.push_back(static_cast<std::uint8_t>((d - 1) >> 8));
            }
            lists.insert(lists.end(), {0, 0});
        }
        table.insert(table.end(), {0, 0, 0, 0});
        std::size_t at = out.size();
        out.insert(out.end(), {0xF2, 0, 0, 0, 0});
        put_word(at + 1, plan.extended_length.value_or(static_cast<unsigned>(2 + table.size() + lists.size())));
        put_word(at + 3, plan.extended_count.value_or(static_cast<unsigned>(n)));
        out.insert(out.end(), table.begin(), table.end());
        out.insert(out.end(), lists.begin(), lists.end());
    }
    out.insert(out.end(), plan.after.begin(), plan.after.end());

    for (const auto& [at, bytes] : plan.pokes) {
        if (at + bytes.size() > out.size()) {
            error = "poke past the end of the library";
            return false;
        }
        for (std::size_t i = 0; i < bytes.size(); ++i) out[at + i] = bytes[i];
    }
    return true;
}

}  // namespace fixture
