#include "fixture.hpp"

#include <cctype>
#include "fixture_library.hpp"
#include <map>
#include <optional>

namespace fixture {

namespace {

// Record type bytes by name, as the Intel/Microsoft OMF documents name them
// (and the short 32-bit names that listings use).
const std::map<std::string, std::uint8_t, std::less<>>& record_types() {
    static const std::map<std::string, std::uint8_t, std::less<>> types = {
        {"RHEADR", 0x6E},  {"REGINT", 0x70},   {"REDATA", 0x72},  {"RIDATA", 0x74},  {"OVLDEF", 0x76},
        {"ENDREC", 0x78},  {"BLKDEF", 0x7A},   {"BLKEND", 0x7C},  {"DEBSYM", 0x7E},  {"THEADR", 0x80},
        {"LHEADR", 0x82},  {"PEDATA", 0x84},   {"PIDATA", 0x86},  {"COMENT", 0x88},  {"MODEND", 0x8A},
        {"MODEND32", 0x8B}, {"MODE32", 0x8B},  {"EXTDEF", 0x8C},  {"TYPDEF", 0x8E},  {"PUBDEF", 0x90},
        {"PUBDEF32", 0x91}, {"PUBD32", 0x91},  {"LOCSYM", 0x92},  {"LINNUM", 0x94},  {"LINNUM32", 0x95},
        {"LNAMES", 0x96},  {"SEGDEF", 0x98},   {"SEGDEF32", 0x99}, {"SEGD32", 0x99}, {"GRPDEF", 0x9A},
        {"FIXUPP", 0x9C},  {"FIXUPP32", 0x9D}, {"FIXU32", 0x9D},  {"LEDATA", 0xA0},  {"LEDATA32", 0xA1},
        {"LEDA32", 0xA1},  {"LIDATA", 0xA2},   {"LIDATA32", 0xA3}, {"LIDA32", 0xA3}, {"LIBHED", 0xA4},
        {"LIBNAM", 0xA6},  {"LIBLOC", 0xA8},   {"LIBDIC", 0xAA},  {"COMDEF", 0xB0},  {"BAKPAT", 0xB2},
        {"BAKPAT32", 0xB3}, {"LEXTDEF", 0xB4}, {"LEXTDEF32", 0xB5}, {"LPUBDEF", 0xB6}, {"LPUBDEF32", 0xB7},
        {"LCOMDEF", 0xB8}, {"COMFIX", 0xBA},   {"CEXTDEF", 0xBC}, {"SELDEF", 0xC0},  {"COMDAT", 0xC2},
        {"COMDAT32", 0xC3}, {"LINSYM", 0xC4},  {"LINSYM32", 0xC5}, {"ALIAS", 0xC6},  {"NBKPAT", 0xC8},
        {"NBKPAT32", 0xC9}, {"LLNAMES", 0xCA}, {"VERNUM", 0xCC},  {"VENDEXT", 0xCE},
    };
    return types;
}

struct record_text {
    int line = 0;
    std::string text;
};

std::optional<std::uint64_t> parse_hex(std::string_view s) {
    if (s.empty() || s.size() > 16) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        v = v * 16 + static_cast<std::uint64_t>(d);
    }
    return v;
}

// Splits a record's text into fields; a quoted string (with its s prefix and
// N* repetition) stays one field.
bool split_fields(std::string_view text, std::vector<std::string>& fields, std::string& error) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        std::string field;
        bool in_quote = false;
        while (i < text.size() && (in_quote || !std::isspace(static_cast<unsigned char>(text[i])))) {
            char c = text[i];
            field.push_back(c);
            if (in_quote && c == '\\' && i + 1 < text.size()) {
                field.push_back(text[++i]);
            } else if (c == '"') {
                in_quote = !in_quote;
            }
            ++i;
        }
        if (in_quote) {
            error = "unterminated string";
            return false;
        }
        fields.push_back(field);
    }
    return true;
}

bool unescape(std::string_view quoted, std::string& out, std::string& error) {
    // quoted holds the text between the quotes
    for (std::size_t i = 0; i < quoted.size(); ++i) {
        char c = quoted[i];
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (++i >= quoted.size()) {
            error = "escape at end of string";
            return false;
        }
        switch (quoted[i]) {
            case '\\': out.push_back('\\'); break;
            case '"': out.push_back('"'); break;
            case '0': out.push_back('\0'); break;
            case 'e': out.push_back('\x1B'); break;
            case 't': out.push_back('\t'); break;
            case 'n': out.push_back('\n'); break;
            case 'x': {
                auto v = i + 2 < quoted.size() ? parse_hex(quoted.substr(i + 1, 2)) : std::nullopt;
                if (!v) {
                    error = "bad \\x escape";
                    return false;
                }
                out.push_back(static_cast<char>(*v));
                i += 2;
                break;
            }
            default: error = "unknown escape"; return false;
        }
    }
    return true;
}

void put_le(std::vector<std::uint8_t>& out, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

struct forged {
    std::optional<std::uint16_t> length;
    std::optional<std::uint8_t> checksum;
};

// Encodes one field (without repetition) onto out.
bool encode_field(std::string_view f, std::vector<std::uint8_t>& out, forged& forge, std::string& error) {
    auto value_after = [&](std::size_t prefix, std::uint64_t max) -> std::optional<std::uint64_t> {
        auto v = parse_hex(f.substr(prefix));
        if (!v || *v > max) {
            error = "bad value in field '" + std::string(f) + "'";
            return std::nullopt;
        }
        return v;
    };
    if (f.size() >= 2 && (f.front() == '"' || (f[0] == 's' && f[1] == '"'))) {
        bool counted = f.front() == '"';
        std::string_view inner = f.substr(counted ? 1 : 2);
        if (inner.empty() || inner.back() != '"') {
            error = "bad string field";
            return false;
        }
        inner.remove_suffix(1);
        std::string chars;
        if (!unescape(inner, chars, error)) return false;
        if (counted) {
            if (chars.size() > 255) {
                error = "counted name longer than 255";
                return false;
            }
            out.push_back(static_cast<std::uint8_t>(chars.size()));
        }
        out.insert(out.end(), chars.begin(), chars.end());
        return true;
    }
    if (f.size() == 2) {
        auto v = value_after(0, 0xFF);
        if (!v) return false;
        out.push_back(static_cast<std::uint8_t>(*v));
        return true;
    }
    auto starts = [&](std::string_view p) { return f.substr(0, p.size()) == p; };
    if (starts("w:")) {
        auto v = value_after(2, 0xFFFF);
        if (!v) return false;
        put_le(out, *v, 2);
    } else if (starts("t:")) {
        auto v = value_after(2, 0xFFFFFF);
        if (!v) return false;
        put_le(out, *v, 3);
    } else if (starts("d:")) {
        auto v = value_after(2, 0xFFFFFFFF);
        if (!v) return false;
        put_le(out, *v, 4);
    } else if (starts("i2:")) {
        auto v = value_after(3, 0x7FFF);
        if (!v) return false;
        out.push_back(static_cast<std::uint8_t>(0x80 | (*v >> 8)));
        out.push_back(static_cast<std::uint8_t>(*v));
    } else if (starts("i:")) {
        auto v = value_after(2, 0x7FFF);
        if (!v) return false;
        if (*v < 0x80) {
            out.push_back(static_cast<std::uint8_t>(*v));
        } else {
            out.push_back(static_cast<std::uint8_t>(0x80 | (*v >> 8)));
            out.push_back(static_cast<std::uint8_t>(*v));
        }
    } else if (starts("len:")) {
        auto v = value_after(4, 0xFFFF);
        if (!v) return false;
        forge.length = static_cast<std::uint16_t>(*v);
    } else if (starts("sum:")) {
        auto v = value_after(4, 0xFF);
        if (!v) return false;
        forge.checksum = static_cast<std::uint8_t>(*v);
    } else {
        error = "unknown field '" + std::string(f) + "'";
        return false;
    }
    return true;
}

bool encode_fields(const std::vector<std::string>& fields, std::size_t first, std::vector<std::uint8_t>& out,
                   forged& forge, std::string& error) {
    for (std::size_t k = first; k < fields.size(); ++k) {
        std::string_view f = fields[k];
        std::size_t times = 1;
        std::size_t star = f.find('*');
        if (star != std::string_view::npos && star > 0 && f.front() != '"' &&
            f.substr(0, star).find_first_not_of("0123456789") == std::string_view::npos) {
            times = std::stoul(std::string(f.substr(0, star)));
            f.remove_prefix(star + 1);
        }
        for (std::size_t t = 0; t < times; ++t) {
            if (!encode_field(f, out, forge, error)) return false;
        }
    }
    return true;
}

bool compile_record(const std::string& text, std::vector<std::uint8_t>& out, std::string& error) {
    std::vector<std::string> fields;
    if (!split_fields(text, fields, error)) return false;
    if (fields.empty()) return true;
    std::size_t repeat = 1;
    std::size_t first = 0;
    if (fields[0] == "@repeat") {
        if (fields.size() < 3) {
            error = "@repeat needs a count and a record";
            return false;
        }
        repeat = std::stoul(fields[1]);
        first = 2;
    }
    std::vector<std::uint8_t> record;
    if (fields[first] == "raw") {
        forged none;
        if (!encode_fields(fields, first + 1, record, none, error)) return false;
    } else {
        std::uint8_t type;
        const auto& types = record_types();
        auto it = types.find(fields[first]);
        if (it != types.end()) {
            type = it->second;
        } else if (fields[first].size() == 4 && fields[first].substr(0, 2) == "0x" &&
                   parse_hex(fields[first].substr(2))) {
            type = static_cast<std::uint8_t>(*parse_hex(fields[first].substr(2)));
        } else {
            error = "unknown record type '" + fields[first] + "'";
            return false;
        }
        std::vector<std::uint8_t> body;
        forged forge;
        if (!encode_fields(fields, first + 1, body, forge, error)) return false;
        if (body.size() > 0xFFFE) {
            error = "record body longer than 65534 bytes";
            return false;
        }
        std::uint16_t length = forge.length.value_or(static_cast<std::uint16_t>(body.size() + 1));
        record.push_back(type);
        put_le(record, length, 2);
        record.insert(record.end(), body.begin(), body.end());
        std::uint8_t sum = 0;
        for (std::uint8_t b : record) sum = static_cast<std::uint8_t>(sum + b);
        record.push_back(forge.checksum.value_or(static_cast<std::uint8_t>(-sum)));
    }
    for (std::size_t r = 0; r < repeat; ++r) out.insert(out.end(), record.begin(), record.end());
    return true;
}

// The library directives: each fills in part of the library that the
// fixture describes; records after "@module" belong to that module.
bool library_directive(const std::vector<std::string>& fields, library_plan& lib, std::string& error) {
    const std::string& what = fields[0];
    auto decimal_after = [&](const std::string& f, std::size_t prefix, unsigned& value) {
        std::string digits = f.substr(prefix);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
            error = "bad number in '" + f + "'";
            return false;
        }
        value = static_cast<unsigned>(std::stoul(digits));
        return true;
    };
    auto hex_after = [&](const std::string& f, std::size_t prefix, std::uint64_t max, std::uint64_t& value) {
        auto v = parse_hex(f.substr(prefix));
        if (!v || *v > max) {
            error = "bad value in '" + f + "'";
            return false;
        }
        value = *v;
        return true;
    };
    auto quoted = [&](const std::string& f, std::string& text) {
        if (f.size() < 2 || f.front() != '"' || f.back() != '"') {
            error = "expected a quoted name, not '" + f + "'";
            return false;
        }
        return unescape(std::string_view(f).substr(1, f.size() - 2), text, error);
    };
    auto starts = [](const std::string& f, std::string_view p) { return f.compare(0, p.size(), p) == 0; };
    bool in_module = !lib.modules.empty();
    if (what == "@library") {
        for (std::size_t k = 1; k < fields.size(); ++k) {
            const std::string& f = fields[k];
            if (starts(f, "page:")) {
                if (!decimal_after(f, 5, lib.page_size)) return false;
            } else if (starts(f, "blocks:")) {
                if (!decimal_after(f, 7, lib.blocks)) return false;
            } else if (f == "case-sensitive") {
                lib.case_sensitive = true;
            } else if (f == "no-module-names") {
                lib.module_names = false;
            } else {
                error = "unknown @library setting '" + f + "'";
                return false;
            }
        }
        return true;
    }
    if (what == "@module") {
        lib.modules.emplace_back();
        for (std::size_t k = 1; k < fields.size(); ++k) {
            std::uint64_t v = 0;
            if (fields[k] == "unaligned") {
                lib.modules.back().unaligned = true;
            } else if (starts(fields[k], "pad:") && hex_after(fields[k], 4, 0xFF, v)) {
                lib.modules.back().padding = static_cast<std::uint8_t>(v);
            } else {
                if (error.empty()) error = "unknown @module setting '" + fields[k] + "'";
                return false;
            }
        }
        return true;
    }
    if (what == "@entry" || what == "@omit") {
        std::string name;
        if (fields.size() < 2 || !quoted(fields[1], name)) return false;
        if (what == "@omit") {
            lib.omitted.push_back(name);
            return true;
        }
        library_entry e{name, {}, {}, {}, {}};
        for (std::size_t k = 2; k < fields.size(); ++k) {
            const std::string& f = fields[k];
            unsigned n = 0;
            std::uint64_t v = 0;
            if (starts(f, "module:") && decimal_after(f, 7, n)) {
                e.module = n;
            } else if (starts(f, "page:") && hex_after(f, 5, 0xFFFF, v)) {
                e.page = static_cast<std::uint16_t>(v);
            } else if (starts(f, "block:") && decimal_after(f, 6, n)) {
                e.block = n;
            } else if (starts(f, "bucket:") && decimal_after(f, 7, n)) {
                e.bucket = n;
            } else {
                if (error.empty()) error = "unknown @entry setting '" + f + "'";
                return false;
            }
        }
        lib.extra_entries.push_back(e);
        return true;
    }
    if (what == "@depends") {
        if (!in_module) {
            error = "@depends outside a module";
            return false;
        }
        for (std::size_t k = 1; k < fields.size(); ++k) {
            unsigned n = 0;
            if (!decimal_after(fields[k], 0, n) || n == 0) {
                if (error.empty()) error = "module numbers start at 1";
                return false;
            }
            lib.modules.back().depends.push_back(n);
        }
        return true;
    }
    if (what == "@extended") {
        lib.extended = true;
        for (std::size_t k = 1; k < fields.size(); ++k) {
            std::uint64_t v = 0;
            if (starts(fields[k], "count:") && hex_after(fields[k], 6, 0xFFFF, v)) {
                lib.extended_count = static_cast<std::uint16_t>(v);
            } else if (starts(fields[k], "len:") && hex_after(fields[k], 4, 0xFFFF, v)) {
                lib.extended_length = static_cast<std::uint16_t>(v);
            } else {
                if (error.empty()) error = "unknown @extended setting '" + fields[k] + "'";
                return false;
            }
        }
        return true;
    }
    forged none;
    if (what == "@after") return encode_fields(fields, 1, lib.after, none, error);
    if (what == "@poke") {
        std::uint64_t at = 0;
        if (fields.size() < 2 || !hex_after(fields[1], 0, 0xFFFFFFFF, at)) {
            if (error.empty()) error = "@poke needs an offset";
            return false;
        }
        std::vector<std::uint8_t> bytes;
        if (!encode_fields(fields, 2, bytes, none, error)) return false;
        lib.pokes.emplace_back(static_cast<std::uint32_t>(at), bytes);
        return true;
    }
    error = "unknown directive '" + what + "'";
    return false;
}

}  // namespace

bool compile(std::string_view text, std::vector<std::uint8_t>& out, std::string& error) {
    std::vector<record_text> records;
    int line_no = 0;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
        ++line_no;
        // Strip a comment: a '#' outside a string.
        bool in_quote = false;
        std::size_t cut = line.size();
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (in_quote && line[i] == '\\') {
                ++i;
            } else if (line[i] == '"') {
                in_quote = !in_quote;
            } else if (line[i] == '#' && !in_quote) {
                cut = i;
                break;
            }
        }
        line = line.substr(0, cut);
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        bool continues = line[0] == ' ' || line[0] == '\t';
        if (continues && !records.empty()) {
            records.back().text += ' ';
            records.back().text += line;
        } else {
            records.push_back({line_no, std::string(line)});
        }
    }
    // A fixture that starts with "@library" describes a library: its records
    // go to its modules, and the library is laid out at the end.
    library_plan lib;
    bool is_library = false;
    for (const record_text& r : records) {
        std::vector<std::string> fields;
        bool ok = split_fields(r.text, fields, error);
        if (ok && !fields.empty() && fields[0] == "@library") {
            if (!out.empty() || is_library) {
                error = "@library comes first, and once";
                ok = false;
            }
            is_library = true;
        }
        if (ok && is_library && !fields.empty() && fields[0][0] == '@' && fields[0] != "@repeat") {
            ok = library_directive(fields, lib, error);
        } else if (ok && is_library) {
            if (lib.modules.empty()) {
                error = "a library's records come after @module";
                ok = false;
            } else {
                ok = compile_record(r.text, lib.modules.back().bytes, error);
            }
        } else if (ok) {
            ok = compile_record(r.text, out, error);
        }
        if (!ok) {
            error.insert(0, "fixture line " + std::to_string(r.line) + ": ");
            return false;
        }
    }
    if (is_library && !write_library(lib, out, error)) {
        error = "fixture library: " + error;
        return false;
    }
    return true;
}

}  // namespace fixture
