#include "views/demangle.hpp"

#include <cctype>
#include <cstdlib>
#include <string>

#ifdef MODPEEK_LLVM_DEMANGLE
#include <llvm/Demangle/Demangle.h>
#endif

namespace modpeek {

namespace {

bool is_identifier_byte(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
}

// cfront's form: a name, "__", then a class (a length, or Q), a const
// member's C, or F; or an operator's "__" code "__".
bool looks_cfront(std::string_view name) {
    std::size_t split = std::string_view::npos;
    if (name.starts_with("__")) {
        const std::size_t end = name.find("__", 2);
        if (end == std::string_view::npos || !is_cfront_operator_code(name.substr(2, end - 2))) return false;
        split = end;
    } else {
        split = name.find("__", 1);
        while (split != std::string_view::npos && split + 2 < name.size() && name[split + 2] == '_') ++split;
        if (split == std::string_view::npos) return false;
        for (char c : name.substr(0, split)) {
            if (!is_identifier_byte(c)) return false;
        }
    }
    if (split + 2 >= name.size()) return false;
    const char c = name[split + 2];
    return c == 'F' || c == 'Q' || (c >= '1' && c <= '9');
}

}  // namespace

mangling mangling_of(std::string_view name) {
    if (name.size() < 3) return mangling::none;
    if (name[0] == '?') return mangling::microsoft;
    if (name.starts_with("W?")) return mangling::watcom;
    if (name.starts_with("_D") && (std::isdigit(static_cast<unsigned char>(name[2])) != 0 ||
                                   static_cast<unsigned char>(name[2]) >= 0x80 || name == "_Dmain")) {
        return mangling::d;
    }
    if (name[0] == '@') {
        // Borland's: "@" and an identifier or an operator; a "@" or a "$q"
        // follows. (Borland's debug segment names, "@BSSD:\PATH\FILE.C",
        // are no symbols of C++.)
        if (!is_identifier_byte(name[1])) return mangling::none;
        for (char c : name.substr(1)) {
            if (!is_identifier_byte(c) && c != '@' && c != '%') return mangling::none;
        }
        if (name.find('@', 1) != std::string_view::npos || name.find("$q") != std::string_view::npos) {
            return mangling::borland;
        }
        return mangling::none;
    }
    if (looks_cfront(name)) return mangling::ibm;
    return mangling::none;
}

bool microsoft_demangling_built() {
#ifdef MODPEEK_LLVM_DEMANGLE
    return true;
#else
    return false;
#endif
}

std::string demangle_microsoft(std::string_view name) {
#ifdef MODPEEK_LLVM_DEMANGLE
    if (name.empty() || name[0] != '?' || name.find('\0') != std::string_view::npos) return {};
    const std::string terminated(name);
    std::size_t read = 0;
    int status = 0;
    char* text = llvm::microsoftDemangle(terminated.c_str(), &read, nullptr, nullptr, &status);
    std::string result;
    // The whole name, or nothing: a name read in part is left as it stands.
    if (text != nullptr && status == llvm::demangle_success && read == name.size()) result = text;
    std::free(text);
    return result;
#else
    (void)name;
    return {};
#endif
}

std::string expand_dmd_compression(std::string_view name) {
    std::string out;
    for (std::size_t p = 0; p < name.size();) {
        const auto ch = static_cast<unsigned char>(name[p++]);
        if (ch < 0x80) {
            out += static_cast<char>(ch);
            continue;
        }
        std::size_t length = 0;
        std::size_t distance = 0;
        if ((ch & 0xC0) == 0xC0) {
            // One byte: a length of 1 to 8, a distance back of 1 to 8.
            length = (ch & 7u) + 1u;
            distance = ((ch >> 3) & 7u) + 1u;
        } else {
            // Three bytes: the length's and the distance's high bits in
            // the first, their low seven bits in the next two.
            if (p + 2 > name.size()) return {};
            const auto length_low = static_cast<unsigned char>(name[p++]);
            const auto distance_low = static_cast<unsigned char>(name[p++]);
            length = (length_low & 0x7Fu) | ((ch & 0x38u) << 4);
            distance = (distance_low & 0x7Fu) | ((ch & 7u) << 7);
        }
        if (distance == 0 || distance > out.size() || length > distance) return {};
        out += out.substr(out.size() - distance, length);
    }
    return out;
}

std::string demangle(std::string_view name) {
    switch (mangling_of(name)) {
        case mangling::microsoft: return demangle_microsoft(name);
        case mangling::d: return demangle_d(name);
        case mangling::watcom: return demangle_watcom(name);
        case mangling::borland: return demangle_borland(name);
        case mangling::ibm: return demangle_ibm(name);
        case mangling::none: break;
    }
    return {};
}

}  // namespace modpeek
