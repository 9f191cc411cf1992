// Writes a large, deterministic object file of many modules with the mix of a
// real program: mostly LEDATA and LEDA32 records with FIXUPP and FIXU32 after
// them, LINNUM records, publics, some LIDATA. Every definition table stays
// below 1024 entries for the whole file, since the counts run on across
// modules.      make_big_obj OUT.OBJ MEGABYTES
// With --library the same modules, each indexing its own definitions from 1,
// are packed into an OMF library (by the fixture compiler's library writer):
//               make_big_obj OUT.LIB MEGABYTES --library
// With --per-module they go into one object file, each module indexing its
// own definitions from 1 as the format numbers them, with segments long
// enough for their data: a sound file, in which --check finds nothing:
//               make_big_obj OUT.OBJ MEGABYTES --per-module
// With --publics one module of MILLIONS publics and 1000 externals, half of
// them defined (--undefined's input, bench/undefined.sh):
//               make_big_obj OUT.OBJ MILLIONS --publics
// With --publics COUNT after it (MEGABYTES is ignored), one module of one segment and
// COUNT publics of distinct names in PUBDEF records, the load of --check's
// name set:     make_big_obj OUT.OBJ 0 --publics COUNT
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixture_library.hpp"

namespace {

std::vector<std::uint8_t> out;
std::uint32_t rng = 12345;
// Segments long enough for all of a module's data (--per-module), so that the
// file breaks none of the format's rules: 64K (the B bit and a length of 0)
// where the 16-bit offsets wrap, 16 MB for 32-bit ones.
bool long_segments = false;

std::uint32_t next_random() {
    rng = rng * 1103515245u + 12345u;
    return rng >> 8;
}

// Appends one record: type, length word, body, checksum.
void record(std::uint8_t type, const std::vector<std::uint8_t>& body) {
    std::size_t start = out.size();
    std::uint16_t length = static_cast<std::uint16_t>(body.size() + 1);
    out.push_back(type);
    out.push_back(static_cast<std::uint8_t>(length));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.insert(out.end(), body.begin(), body.end());
    std::uint8_t sum = 0;
    for (std::size_t i = start; i < out.size(); ++i) sum = static_cast<std::uint8_t>(sum + out[i]);
    out.push_back(static_cast<std::uint8_t>(-sum));
}

void name(std::vector<std::uint8_t>& b, const std::string& s) {
    b.push_back(static_cast<std::uint8_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}
void word(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void dword(std::vector<std::uint8_t>& b, std::uint32_t v) {
    word(b, v);
    word(b, v >> 16);
}
void index(std::vector<std::uint8_t>& b, std::uint32_t v) {
    if (v < 0x80) {
        b.push_back(static_cast<std::uint8_t>(v));
    } else {
        b.push_back(static_cast<std::uint8_t>(0x80 | (v >> 8)));
        b.push_back(static_cast<std::uint8_t>(v));
    }
}

// One module; `m` numbers it (and its names), and its table indexes continue
// from those of `t` modules before it.
void module(unsigned m, std::size_t target_size, unsigned t) {
    std::size_t module_end = out.size() + target_size;
    std::vector<std::uint8_t> b;
    bool use32 = m % 2 == 1;
    name(b, "module" + std::to_string(m) + ".c");
    record(0x80, b);
    b.clear();
    b = {0x00, 0x00};
    name(b, "bench generator C compiler");
    record(0x88, b);
    // Names: (empty), _TEXT, CODE, _DATA, DATA, DGROUP: 6 per module.
    unsigned n0 = t * 6;
    b.clear();
    for (const char* s : {"", "_TEXT", "CODE", "_DATA", "DATA", "DGROUP"}) name(b, s);
    record(0x96, b);
    unsigned seg_text = t * 2 + 1, seg_data = t * 2 + 2, group = t + 1;
    for (unsigned s = 0; s < 2; ++s) {
        b.clear();
        if (long_segments) {
            b.push_back(use32 ? 0xA9 : 0x4A);
            if (use32) dword(b, 0x1000000); else word(b, 0);
        } else {
            b.push_back(use32 ? 0xA9 : 0x48);
            if (use32) dword(b, 0x10000); else word(b, 0xF000);
        }
        index(b, n0 + 2 + 2 * s);
        index(b, n0 + 3 + 2 * s);
        index(b, n0 + 1);
        record(use32 ? 0x99 : 0x98, b);
    }
    b.clear();
    index(b, n0 + 6);
    b.push_back(0xFF);
    index(b, seg_data);
    record(0x9A, b);
    // Externals: 4 per module.
    unsigned ext0 = t * 4;
    b.clear();
    for (unsigned e = 0; e < 4; ++e) {
        name(b, "_extern_" + std::to_string(m) + "_" + std::to_string(e));
        index(b, 0);
    }
    record(0x8C, b);
    b.clear();
    index(b, group);
    index(b, seg_text);
    for (unsigned p = 0; p < 20; ++p) {
        name(b, "_function_" + std::to_string(m) + "_" + std::to_string(p));
        if (use32) {
            dword(b, p * 0x100);
            b.push_back(0);
        } else {
            word(b, p * 0x100);
            index(b, 0);
        }
    }
    record(use32 ? 0x91 : 0x90, b);

    std::uint32_t offset = 0;
    unsigned line = 1;
    while (out.size() < module_end) {
        // Code: 1 KB of data, then its fix-ups.
        b.clear();
        index(b, seg_text);
        if (use32) dword(b, offset); else word(b, offset & 0xFFFF);
        for (unsigned i = 0; i < 1024; ++i) b.push_back(static_cast<std::uint8_t>(next_random()));
        record(use32 ? 0xA1 : 0xA0, b);
        b.clear();
        for (unsigned f = 0; f < 24; ++f) {
            unsigned where = (f * 40 + next_random() % 8) & 0x3FF;
            unsigned kind = next_random() % 3;
            std::uint8_t loc = use32 ? 9 : 1;  // dword or word offset
            b.push_back(static_cast<std::uint8_t>(0xC0u | (unsigned{loc} << 2) | (where >> 8)));
            b.push_back(static_cast<std::uint8_t>(where));
            if (kind == 0) {  // frame group, target segment, displacement
                b.push_back(0x10);
                index(b, group);
                index(b, seg_data);
                if (use32) dword(b, next_random() & 0xFFFF); else word(b, next_random() & 0xFFFF);
            } else if (kind == 1) {  // frame of the target, external target
                b.push_back(0x56);
                index(b, ext0 + 1 + next_random() % 4);
            } else {  // frame of the target, segment target, displacement
                b.push_back(0x50);
                index(b, seg_text);
                if (use32) dword(b, next_random() & 0xFFFF); else word(b, next_random() & 0xFFFF);
            }
        }
        record(use32 ? 0x9D : 0x9C, b);
        // Line numbers for that code.
        b.clear();
        index(b, 0);
        index(b, seg_text);
        for (unsigned l = 0; l < 40; ++l, ++line) {
            word(b, line);
            if (use32) dword(b, offset + l * 25); else word(b, (offset + l * 25) & 0xFFFF);
        }
        record(use32 ? 0x95 : 0x94, b);
        offset += 1024;
        // Now and then, iterated data.
        if (next_random() % 8 == 0) {
            b.clear();
            index(b, seg_data);
            if (use32) dword(b, offset); else word(b, offset & 0xFFFF);
            for (unsigned k = 0; k < 4; ++k) {
                if (use32) dword(b, 1 + k); else word(b, 1 + k);
                word(b, 0);
                b.push_back(16);
                for (unsigned i = 0; i < 16; ++i) b.push_back(static_cast<std::uint8_t>(next_random()));
            }
            record(use32 ? 0xA3 : 0xA2, b);
        }
    }
    b = {0x00};
    record(use32 ? 0x8B : 0x8A, b);
}

}  // namespace

// Packs the modules into a library, with the smallest page size from 16 on that
// numbers every page in 16 bits.
bool write_big_library(const std::vector<std::vector<std::uint8_t>>& modules) {
    fixture::library_plan plan;
    std::size_t total = 0;
    for (const auto& m : modules) {
        plan.modules.push_back({m, false, 0, {}});
        total += m.size();
    }
    while ((total + modules.size() * plan.page_size) / plan.page_size >= 0xFFFF) plan.page_size *= 2;
    std::string error;
    if (!fixture::write_library(plan, out, error)) {
        std::fprintf(stderr, "make_big_obj: %s\n", error.c_str());
        return false;
    }
    return true;
}

// One module of `count` publics, 100 a PUBDEF, named "p" and four base-62
// digits (so the name takes 5 bytes, the public 9), then 1000 externals in
// EXTDEFs of 100: the even ones name publics of the module, the odd ones no
// public (500 names that --undefined reports).
void many_publics(std::size_t count) {
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    auto name_of = [](std::size_t i) {
        std::string s = "p";
        for (int k = 0; k < 4; ++k, i /= 62) s += digits[i % 62];
        return s;
    };
    std::vector<std::uint8_t> b;
    name(b, "big");
    record(0x80, b);
    for (std::size_t i = 0; i < count; i += 100) {
        b.assign({0, 0, 0, 0});
        for (std::size_t k = i; k < count && k < i + 100; ++k) {
            name(b, name_of(k));
            word(b, 0);
            b.push_back(0);
        }
        record(0x90, b);
    }
    for (std::size_t i = 0; i < 1000; i += 100) {
        b.clear();
        for (std::size_t k = i; k < i + 100; ++k) {
            name(b, name_of(k % 2 == 0 ? k * 7 : count + k));
            b.push_back(0);
        }
        record(0x8C, b);
    }
    record(0x8A, {0});
}

// One module that defines `count` publics, all of them distinct, in one
// 64K segment: PUBDEF records of about 1 KB each.
void publics_module(unsigned long count) {
    std::vector<std::uint8_t> b;
    name(b, "publics.asm");
    record(0x80, b);
    b.clear();
    for (const char* n : {"", "_TEXT", "CODE"}) name(b, n);
    record(0x96, b);
    b = {0x62};  // relocatable, byte aligned, public; B: a length of 64K
    word(b, 0);
    index(b, 2);
    index(b, 3);
    index(b, 1);
    record(0x98, b);
    b.clear();
    for (unsigned long k = 0; k < count; ++k) {
        if (b.empty()) b = {0x00, 0x01};  // no group, segment 1
        name(b, "_public_" + std::to_string(k));
        word(b, static_cast<std::uint32_t>(k & 0xFFFF));
        index(b, 0);
        if (b.size() >= 1000 || k + 1 == count) {
            record(0x90, b);
            b.clear();
        }
    }
    record(0x8A, {0x00});
}

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[3]) == "--publics") {
        // make_big_obj OUT.OBJ MILLIONS --publics: --undefined's benchmark input.
        many_publics(static_cast<std::size_t>(std::atof(argv[2]) * 1000000));
        std::FILE* f = std::fopen(argv[1], "wb");
        if (f == nullptr || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
            std::perror(argv[1]);
            return 1;
        }
        return 0;
    }
    bool library = argc == 4 && std::string(argv[3]) == "--library";
    bool per_module = argc == 4 && std::string(argv[3]) == "--per-module";
    bool publics = argc == 5 && std::string(argv[3]) == "--publics";
    if (argc != 3 && !library && !per_module && !publics) {
        std::fprintf(stderr,
                     "usage: make_big_obj OUT.OBJ MEGABYTES [--library | --per-module | --publics COUNT] | OUT.OBJ MILLIONS --publics\n");
        return 2;
    }
    std::size_t target = static_cast<std::size_t>(std::atof(argv[2]) * 1024 * 1024);
    unsigned modules = 100;  // 600 names, 200 segments, 400 externals: below 1024
    if (publics) {
        publics_module(std::strtoul(argv[4], nullptr, 10));
    } else if (library) {
        std::vector<std::vector<std::uint8_t>> packed;
        for (unsigned m = 0; m < modules; ++m) {
            out.clear();
            module(m, target / modules, 0);
            packed.push_back(out);
        }
        out.clear();
        if (!write_big_library(packed)) return 1;
    } else {
        long_segments = per_module;
        for (unsigned m = 0; m < modules; ++m) module(m, target / modules, per_module ? 0 : m);
    }
    std::FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
