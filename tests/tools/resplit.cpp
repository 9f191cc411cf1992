// resplit: rewrites an object file's data records for the tests of
// --compare, reading the records on its own (no code of the program), so
// that the comparison is checked against an independent layout.
//
//   resplit split IN OUT    each LEDATA and LEDA32 of two bytes or more cut in
//                           two records, at its first fix-up's place (or in
//                           the middle when it has none), the FIXUPP records
//                           that follow it moved after the second part with
//                           their places taken back by the cut; writes the
//                           number of records cut on standard output
//   resplit mutate IN OUT   one byte of the first module's first LEDATA that
//                           no fix-up covers and no later record of the
//                           module writes again, its bits inverted; writes
//                           "SEGMENT OFFSET OLD NEW" (segment index decimal,
//                           the rest hex) on standard output, or nothing when
//                           no such byte exists
//
// Checksums are computed again. Exit status 0, or 2 on trouble.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct record {
    std::uint8_t type = 0;
    std::vector<std::uint8_t> body;  // without the checksum
};

bool is_ledata(std::uint8_t t) { return t == 0xA0 || t == 0xA1; }
bool is_fixupp(std::uint8_t t) { return t == 0x9C || t == 0x9D; }
bool is_modend(std::uint8_t t) { return t == 0x8A || t == 0x8B; }
// The records that fix-ups after them apply to, and the end of a module.
bool is_data(std::uint8_t t) {
    return is_ledata(t) || t == 0xA2 || t == 0xA3 || t == 0xC2 || t == 0xC3 || is_modend(t);
}

bool read_records(const std::vector<std::uint8_t>& file, std::vector<record>& out) {
    std::size_t at = 0;
    while (at + 3 <= file.size()) {
        const std::size_t length = file[at + 1] | (std::size_t{file[at + 2]} << 8);
        if (length == 0 || at + 3 + length > file.size()) return false;
        record r;
        r.type = file[at];
        r.body.assign(file.begin() + static_cast<std::ptrdiff_t>(at + 3),
                      file.begin() + static_cast<std::ptrdiff_t>(at + 3 + length - 1));
        out.push_back(std::move(r));
        at += 3 + length;
        if (is_modend(out.back().type) && at < file.size() && file[at] != 0x80 && file[at] != 0x82) break;
    }
    return true;
}

void write_record(std::vector<std::uint8_t>& out, const record& r) {
    const std::size_t length = r.body.size() + 1;
    out.push_back(r.type);
    out.push_back(static_cast<std::uint8_t>(length & 0xFF));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    auto sum = static_cast<unsigned>(r.type + (length & 0xFF) + (length >> 8));
    for (const std::uint8_t b : r.body) {
        out.push_back(b);
        sum += b;
    }
    out.push_back(static_cast<std::uint8_t>((0x100 - (sum & 0xFF)) & 0xFF));
}

std::size_t index_size(const std::vector<std::uint8_t>& b, std::size_t at) {
    return at < b.size() && (b[at] & 0x80) != 0 ? 2 : 1;
}

// Where a LEDATA's data begins, and its segment index and offset.
struct data_head {
    std::size_t data = 0;
    unsigned segment = 0;
    std::uint32_t offset = 0;
};
data_head read_head(const record& r) {
    data_head h;
    const std::vector<std::uint8_t>& b = r.body;
    const std::size_t is = index_size(b, 0);
    if (b.size() < is) return h;
    h.segment = is == 1 ? b[0] : ((b[0] & 0x7Fu) << 8) | b[1];
    const std::size_t width = r.type == 0xA1 ? 4 : 2;
    if (b.size() < is + width) return h;
    for (std::size_t k = 0; k < width; ++k) h.offset |= std::uint32_t{b[is + k]} << (8 * k);
    h.data = is + width;
    return h;
}

constexpr unsigned location_size[16] = {1, 2, 2, 4, 1, 2, 0, 0, 0, 4, 0, 6, 0, 4, 0, 0};

// A fix-up subrecord of a FIXUPP: the place of its first Locat byte in the
// body, its place in the data record and the bytes it changes.
struct fixup_place {
    std::size_t at = 0;
    unsigned place = 0;
    unsigned size = 0;
};

// The fix-ups of a FIXUPP body; false when a subrecord runs past it.
bool read_fixups(const record& r, std::vector<fixup_place>& out) {
    const std::vector<std::uint8_t>& b = r.body;
    const bool wide = r.type == 0x9D;
    const std::size_t offset_width = wide ? 4 : 2;
    std::size_t at = 0;
    while (at < b.size()) {
        const std::uint8_t first = b[at];
        if ((first & 0x80) == 0) {  // a thread
            const bool frame = (first & 0x40) != 0;
            const unsigned method = (first >> 2) & 7u;
            ++at;
            if (method == 3) {
                at += 2;
            } else if ((frame && method < 3) || (!frame && method < 7)) {
                at += index_size(b, at);
            }
            continue;
        }
        if (at + 3 > b.size()) return false;
        fixup_place f;
        f.at = at;
        f.place = ((first & 3u) << 8) | b[at + 1];
        f.size = location_size[(first >> 2) & (wide ? 0xFu : 0x7u)];
        const std::uint8_t fix = b[at + 2];
        at += 3;
        if ((fix & 0x80) == 0) {
            const unsigned frame = (fix >> 4) & 7u;
            if (frame < 3) at += index_size(b, at);
            if (frame == 3) at += 2;
            if (frame == 7) {
                out.push_back(f);
                continue;
            }
        }
        const bool displacement = (fix & 0x04) == 0;
        if ((fix & 0x08) == 0) {
            const unsigned method = fix & 7u;
            if (method == 3) {
                at += offset_width;
            } else if (method == 7) {
                at += 2;
            } else {
                at += index_size(b, at);
            }
            if (method < 3) at += offset_width;
        } else if (displacement) {
            at += offset_width;
        }
        if (at > b.size()) return false;
        out.push_back(f);
    }
    return true;
}

int split(const std::vector<record>& in, std::vector<std::uint8_t>& out) {
    int cut = 0;
    for (std::size_t k = 0; k < in.size();) {
        const record& r = in[k];
        // The FIXUPP records that apply to it: up to the next data record
        // (other records may stand between).
        std::size_t end = k + 1;
        while (end < in.size() && !is_data(in[end].type)) ++end;
        const data_head h = read_head(r);
        std::vector<fixup_place> fixups;
        bool readable = is_ledata(r.type) && h.data != 0;
        for (std::size_t f = k + 1; f < end && readable; ++f)
            if (is_fixupp(in[f].type)) readable = read_fixups(in[f], fixups);
        const std::size_t n = readable ? r.body.size() - h.data : 0;
        std::size_t s = n / 2;
        for (const fixup_place& f : fixups) s = std::min<std::size_t>(s, f.place);
        // A 16-bit record's second part must keep an offset that a word holds.
        const bool fits = r.type == 0xA1 || std::uint64_t{h.offset} + s <= 0xFFFF;
        if (!readable || n < 2 || s == 0 || !fits) {
            for (std::size_t j = k; j < end; ++j) write_record(out, in[j]);
            k = end;
            continue;
        }
        const std::size_t width = r.type == 0xA1 ? 4 : 2;
        record one{r.type, std::vector<std::uint8_t>(r.body.begin(), r.body.begin() + static_cast<std::ptrdiff_t>(h.data + s))};
        record two{r.type, std::vector<std::uint8_t>(r.body.begin(), r.body.begin() + static_cast<std::ptrdiff_t>(h.data))};
        const std::uint32_t offset = h.offset + static_cast<std::uint32_t>(s);
        for (std::size_t b = 0; b < width; ++b)
            two.body[h.data - width + b] = static_cast<std::uint8_t>((offset >> (8 * b)) & 0xFF);
        two.body.insert(two.body.end(), r.body.begin() + static_cast<std::ptrdiff_t>(h.data + s), r.body.end());
        write_record(out, one);
        write_record(out, two);
        // The fix-ups follow the second part, their places taken back by s.
        for (std::size_t f = k + 1; f < end; ++f) {
            record fx = in[f];
            if (!is_fixupp(fx.type)) {
                write_record(out, fx);
                continue;
            }
            std::vector<fixup_place> own;
            read_fixups(fx, own);
            for (const fixup_place& p : own) {
                const unsigned place = p.place - static_cast<unsigned>(s);
                fx.body[p.at] = static_cast<std::uint8_t>((fx.body[p.at] & 0xFCu) | (place >> 8));
                fx.body[p.at + 1] = static_cast<std::uint8_t>(place & 0xFF);
            }
            write_record(out, fx);
        }
        ++cut;
        k = end;
    }
    return cut;
}

bool mutate(std::vector<record>& in, std::vector<std::uint8_t>& out, std::string& report) {
    std::size_t module_end = in.size();
    for (std::size_t k = 0; k < in.size(); ++k) {
        if (is_modend(in[k].type)) {
            module_end = k;
            break;
        }
    }
    for (std::size_t k = 0; k < module_end && report.empty(); ++k) {
        if (!is_ledata(in[k].type)) continue;
        const data_head h = read_head(in[k]);
        if (h.data == 0) continue;
        std::vector<fixup_place> fixups;
        bool readable = true;
        for (std::size_t f = k + 1; f < in.size() && is_fixupp(in[f].type) && readable; ++f)
            readable = read_fixups(in[f], fixups);
        if (!readable) continue;
        const std::size_t n = in[k].body.size() - h.data;
        for (std::size_t p = 0; p < n && report.empty(); ++p) {
            bool covered = false;
            for (const fixup_place& f : fixups) covered = covered || (p >= f.place && p < f.place + f.size);
            // Not written again by a later LEDATA of the module, nor by a
            // LIDATA or BAKPAT, which this tool does not read: only a byte of
            // a segment that no later record of those kinds names.
            for (std::size_t j = k + 1; j < module_end && !covered; ++j) {
                const std::uint8_t t = in[j].type;
                if (t == 0xA2 || t == 0xA3 || t == 0xB2 || t == 0xB3 || t == 0xC8 || t == 0xC9) {
                    covered = read_head(in[j]).segment == h.segment || t >= 0xB2;
                } else if (is_ledata(t)) {
                    const data_head g = read_head(in[j]);
                    const std::uint64_t place = std::uint64_t{h.offset} + p;
                    covered = g.segment == h.segment && place >= g.offset &&
                              place < std::uint64_t{g.offset} + (in[j].body.size() - g.data);
                }
            }
            if (covered) continue;
            std::uint8_t& b = in[k].body[h.data + p];
            char line[64];
            std::snprintf(line, sizeof line, "%u %X %02X %02X\n", h.segment, static_cast<unsigned>(h.offset + p),
                          b, static_cast<unsigned>(b ^ 0xFFu));
            report = line;
            b = static_cast<std::uint8_t>(b ^ 0xFFu);
        }
    }
    for (const record& r : in) write_record(out, r);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: resplit split|mutate IN OUT\n");
        return 2;
    }
    std::ifstream file(argv[2], std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<record> records;
    if (bytes.empty() || !read_records(bytes, records)) {
        std::fprintf(stderr, "resplit: %s: not a sequence of records\n", argv[2]);
        return 2;
    }
    std::vector<std::uint8_t> out;
    const std::string mode = argv[1];
    if (mode == "split") {
        std::printf("%d\n", split(records, out));
    } else if (mode == "mutate") {
        std::string report;
        mutate(records, out, report);
        std::fputs(report.c_str(), stdout);
    } else {
        std::fprintf(stderr, "resplit: no mode %s\n", argv[1]);
        return 2;
    }
    std::ofstream written(argv[3], std::ios::binary);
    written.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return written ? 0 : 2;
}
