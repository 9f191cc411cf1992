// Watcom's C++ mangling, as Open Watcom's tools read it:
//
//   W?name$[:scope$]...type          W?Exchange$:List$::1nucn(ll)v
//
// A name is an identifier ended by "$", a digit (the n-th identifier of the
// name again) or "$" and an operator's code ("$ct" a constructor, "$dt" a
// destructor, "$aa" operator =, "$od" operator []...). Each ":" brings the
// scope that holds what came before it; "::" brings the template arguments
// of the scope before it ("1" and a type, "0" and a number in base 32 ended
// by "Z", or "Y" when negative). The type follows, upper or lower case
// alike: modifiers (n near, f far, h huge, x const, y volatile, u unsigned),
// then "(" parameters ")" return type, "." modifiers of `this` and a
// function, "[n]" an array, "p" a pointer, "r" a reference, "m" a pointer
// to member, "$" a class name "$", or a basic type (a char, b float, c
// signed char, d double, e ..., i int, l long, q bool, s short, t long
// double, v void, w wchar_t, z __int64, _ none: a constructor's).
#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "views/demangle.hpp"
#include "views/demangle_declarator.hpp"

namespace modpeek {

namespace {

using demangling::type_kind;
using demangling::type_node;
using demangling::type_pool;

constexpr std::array<std::string_view, 21> operator_codes = {
    ">>", "<<", "!", "[]", "->", "*", "++", "--", "-", "+", "&", "->*", "/", "%", ",", "()", "~", "^", "|", "&&", "||"};
constexpr std::array<std::string_view, 6> relational_codes = {"==", "!=", "<", "<=", ">", ">="};
constexpr std::array<std::string_view, 11> assignment_codes = {"=", "*=", "+=", "-=", "/=", "%=",
                                                                ">>=", "<<=", "&=", "|=", "^="};

struct compiler_object {
    std::string_view code;
    std::string_view name;
};
constexpr std::array<compiler_object, 18> compiler_objects = {{
    {"BI", "__onceonly"}, {"DA", "__arrdtorblk"}, {"DF", "__defarg"}, {"DI", "__debuginfo"},
    {"DO", "__dtorobjblk"}, {"MP", "__mbrptrthunk"}, {"SI", "__staticinit"}, {"TH", "__throwblk"},
    {"TI", "__typeid"}, {"TS", "__typesig"}, {"VA", "__rtti"}, {"VB", "__vbtbl"},
    {"VF", "__vftbl"}, {"VM", "__vmtbl"}, {"VT", "__vfthunk"}, {"ST", "__typstattab"},
    {"CM", "__stattabcmd"}, {"UN", "<unique>"},
}};

// What a name stands for besides an identifier.
enum class special : unsigned char { none, constructor, destructor, conversion };

class reader {
public:
    explicit reader(std::string_view in) : in_(in) {}

    std::string read() {
        if (in_.size() < 3 || in_[0] != 'W' || in_[1] != '?') return {};
        at_ = 2;
        std::string name;
        if (!scoped_name(name, true)) return {};
        int type = 0;
        std::string words;
        if (!encoding(type, words, true)) return {};
        if (at_ != in_.size()) return {};
        std::string declared = words.empty() ? name : words + " " + name;
        type_node& t = pool_[type];
        if (special_ == special::conversion) {
            // The return type is the operator's name.
            if (t.kind != type_kind::function) return {};
            declared = name + pool_.declare(t.inner, {});
            t.inner = -1;
        }
        std::string text = pool_.declare(type, declared);
        if (text.size() > demangling::longest_demangled) return {};
        return text;
    }

private:
    char next() const { return at_ < in_.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(in_[at_]))) : '\0'; }
    bool take(char c) {
        if (next() != c) return false;
        ++at_;
        return true;
    }

    // A name and its scopes, written "scope::name".
    bool scoped_name(std::string& out, bool top) {
        std::vector<std::string> parts;
        std::string first;
        if (!symbol_name(first, top)) return false;
        parts.push_back(std::move(first));
        while (take(':')) {
            if (take(':')) {
                std::string args;
                if (!template_arguments(args)) return false;
                parts.back() += args;
                continue;
            }
            std::string scope;
            if (take('?')) {
                // The function that holds a local symbol: its name and
                // parameters.
                if (!local_scope(scope)) return false;
            } else if (next() == '$' || !symbol_name(scope, false)) {
                return false;
            }
            parts.push_back(std::move(scope));
        }
        if (top && (special_ == special::constructor || special_ == special::destructor)) {
            if (parts.size() < 2) return false;
            std::string_view cls = parts[1];
            cls = cls.substr(0, cls.find('<'));
            parts[0] = (special_ == special::destructor ? "~" : "") + std::string(cls);
        }
        out.clear();
        for (std::size_t k = parts.size(); k-- > 0;) {
            out += parts[k];
            if (k != 0) out += "::";
        }
        return true;
    }

    bool local_scope(std::string& out) {
        if (++depth_ > demangling::deepest_type) return false;
        const special outer = special_;
        special_ = special::none;
        std::string name;
        int type = 0;
        std::string words;
        if (!scoped_name(name, true) || !encoding(type, words, true)) return false;
        special_ = outer;
        const type_node& t = pool_[type];
        if (t.kind != type_kind::function) return false;
        out = name + "(" + pool_.parameters(t) + ")" + t.text;
        --depth_;
        return true;
    }

    bool symbol_name(std::string& out, bool top) {
        if (take('$')) return operator_name(out, top);
        const char c = next();
        if (c >= '0' && c <= '9') {
            const auto k = static_cast<std::size_t>(c - '0');
            if (k >= identifiers_.size()) return false;
            out = identifiers_[k];
            ++at_;
            return true;
        }
        const std::size_t start = at_;
        while (at_ < in_.size() && (std::isalnum(static_cast<unsigned char>(in_[at_])) != 0 || in_[at_] == '_' ||
                                    in_[at_] == '.')) {
            ++at_;
        }
        if (at_ == start || !take('$')) return false;
        out = std::string(in_.substr(start, at_ - 1 - start));
        if (identifiers_.size() < 10) identifiers_.push_back(out);
        return true;
    }

    bool operator_name(std::string& out, bool top) {
        const char kind = next();
        ++at_;
        const char code = next();
        auto from_table = [&](auto& table) {
            const int k = code - 'A';
            if (k < 0 || static_cast<std::size_t>(k) >= table.size()) return false;
            ++at_;
            out = "operator ";
            out += table[static_cast<std::size_t>(k)];
            return true;
        };
        switch (kind) {
            case 'C':
                if (!top) return false;
                if (take('T')) {
                    special_ = special::constructor;
                    out.clear();
                    return true;
                }
                if (take('V')) {
                    special_ = special::conversion;
                    out = "operator ";
                    return true;
                }
                return false;
            case 'D':
                if (take('T')) {
                    if (!top) return false;
                    special_ = special::destructor;
                    out = "~";
                    return true;
                }
                if (take('L')) {
                    out = "operator delete";
                    return true;
                }
                if (take('A')) {
                    out = "operator delete []";
                    return true;
                }
                return false;
            case 'N':
                if (take('W')) {
                    out = "operator new";
                    return true;
                }
                if (take('A')) {
                    out = "operator new []";
                    return true;
                }
                return false;
            case 'A':
                return from_table(assignment_codes);
            case 'R':
                return from_table(relational_codes);
            case 'O':
                return from_table(operator_codes);
            case 'W':
                return compiler_object_name(out);
            default:
                return false;
        }
    }

    // "$W", two letters, the length of what follows in two base-62 digits,
    // that many characters, and "$".
    bool compiler_object_name(std::string& out) {
        if (at_ + 4 > in_.size()) return false;
        const char a = next();
        ++at_;
        const char b = next();
        ++at_;
        out = "__internal";
        if (a != 'A') {
            for (const compiler_object& o : compiler_objects) {
                if (o.code[0] == a && o.code[1] == b) out = o.name;
            }
        }
        // Base-62 digits, but read without regard to case, as the rest of
        // the name is (a lower-case letter counts as its upper case).
        auto digit62 = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
            if (c >= 'a' && c <= 'z') return c - 'a' + 10;
            return -1;
        };
        const int high = digit62(in_[at_]);
        const int low = digit62(in_[at_ + 1]);
        if (high < 0 || low < 0) return false;
        at_ += 2;
        const std::size_t length = static_cast<std::size_t>(high) * 62 + static_cast<std::size_t>(low);
        if (length > in_.size() - at_) return false;
        at_ += length;
        return take('$');
    }

    bool template_arguments(std::string& out) {
        out = "<";
        bool first = true;
        for (;;) {
            const char c = next();
            if (c != '0' && c != '1') break;
            ++at_;
            if (!first) out += ", ";
            first = false;
            if (c == '0') {
                unsigned long value = 0;
                std::size_t digits = 0;
                for (;;) {
                    const char d = next();
                    int v = -1;
                    if (d >= '0' && d <= '9') v = d - '0';
                    if (d >= 'A' && d <= 'V') v = d - 'A' + 10;
                    if (v < 0) break;
                    if (++digits > 7) return false;
                    value = value * 32 + static_cast<unsigned long>(v);
                    ++at_;
                }
                if (take('Y')) {
                    out += '-';
                } else if (!take('Z')) {
                    return false;
                }
                out += std::to_string(value);
            } else {
                int type = 0;
                std::string words;
                if (!encoding(type, words, true)) return false;
                std::string text = pool_.declare(type, {});
                if (!words.empty()) text += " " + words;
                out += text;
            }
        }
        out += '>';
        return true;
    }

    static bool is_modifier(char c) {
        return c == 'F' || c == 'G' || c == 'H' || c == 'N' || c == 'U' || c == 'X' || c == 'Y';
    }
    static std::string_view modifier_word(char c) {
        switch (c) {
            case 'F': return "far";
            case 'G': return "far16";
            case 'H': return "huge";
            case 'N': return "near";
            case 'X': return "const";
            case 'Y': return "volatile";
            default: return {};
        }
    }

    // A type: its modifiers, then the type they modify. At the top (the
    // declared symbol's own type, a template argument's) a near modifier
    // says only that the symbol is near and is not written, and the other
    // memory modifiers are handed back in `top_words` for the declaration.
    bool encoding(int& id, std::string& top_words, bool top) {
        if (++depth_ > demangling::deepest_type) return false;
        std::string mods;
        bool is_unsigned = false;
        while (is_modifier(next())) {
            const char c = next();
            ++at_;
            if (c == 'U') {
                is_unsigned = true;
            } else {
                mods += c;
            }
        }
        if (!unmodified(id, is_unsigned)) return false;
        std::string words;
        for (std::size_t k = mods.size(); k-- > 0;) {
            if (top && mods[k] == 'N') continue;
            if (!words.empty()) words += ' ';
            words += modifier_word(mods[k]);
        }
        type_node& t = pool_[id];
        if (!words.empty()) {
            // A basic type's and a pointer's modifiers stand after them
            // ("char const", "* near"); a function's or an array's go to
            // the declaration.
            if (t.kind == type_kind::basic) {
                if (!t.text.empty()) t.text += ' ';
                t.text += words;
            } else if (t.kind == type_kind::pointer) {
                t.text += ' ';
                t.text += words;
            } else {
                top_words = words;
            }
        }
        --depth_;
        return true;
    }

    bool unmodified(int& id, bool is_unsigned) {
        const char c = next();
        if (c == '$') {
            ++at_;
            std::string name;
            if (!scoped_name(name, false) || !take('$')) return false;
            id = pool_.add({type_kind::basic, std::move(name), -1, {}, false});
            return !is_unsigned;
        }
        if (c == '(') {
            ++at_;
            return !is_unsigned && function(id, {});
        }
        if (c == '.') {
            ++at_;
            std::string qualifiers;
            while (is_modifier(next())) {
                qualifiers += ' ';
                qualifiers += modifier_word(next());
                ++at_;
            }
            return !is_unsigned && take('(') && function(id, qualifiers);
        }
        if (c == '[') {
            std::string dims;
            while (take('[')) {
                const std::size_t start = at_;
                while (next() >= '0' && next() <= '9') ++at_;
                if (at_ - start > 9 || !take(']')) return false;
                dims += "[" + std::string(in_.substr(start, at_ - 1 - start)) + "]";
            }
            int element = 0;
            std::string words;
            if (is_unsigned || !encoding(element, words, false)) return false;
            id = pool_.add({type_kind::array, std::move(dims), element, {}, false});
            return true;
        }
        if (c == 'P' || c == 'R' || c == 'M') {
            ++at_;
            std::string text = c == 'R' ? "&" : "*";
            if (c == 'M') {
                std::string cls;
                if (!take('$') || !scoped_name(cls, false) || !take('$')) return false;
                text = cls + "::*";
            }
            int pointee = 0;
            std::string words;
            if (is_unsigned || !encoding(pointee, words, false)) return false;
            if (!words.empty()) text = words + " " + text;
            id = pool_.add({type_kind::pointer, std::move(text), pointee, {}, false});
            return true;
        }
        std::string_view base;
        switch (c) {
            case 'A': base = "char"; break;
            case 'B': base = "float"; break;
            case 'C': base = is_unsigned ? "char" : "signed char"; break;
            case 'D': base = "double"; break;
            case 'E': base = "..."; break;
            case 'I': base = "int"; break;
            case 'L': base = "long"; break;
            case 'Q': base = "bool"; break;
            case 'S': base = "short"; break;
            case 'T': base = "long double"; break;
            case 'V': base = "void"; break;
            case 'W': base = "wchar_t"; break;
            case 'Z': base = "__int64"; break;
            case '_':
                // No type: a constructor's or destructor's return type only.
                if (!result_) return false;
                base = "";
                break;
            default: return false;
        }
        ++at_;
        std::string text = is_unsigned ? "unsigned " + std::string(base) : std::string(base);
        id = pool_.add({type_kind::basic, std::move(text), -1, {}, false});
        return true;
    }

    // After "(": the parameters to ")", then the return type.
    bool function(int& id, std::string qualifiers) {
        type_node f{type_kind::function, std::move(qualifiers), -1, {}, false};
        while (!take(')')) {
            if (at_ >= in_.size() || f.params.size() > 64) return false;
            int param = 0;
            std::string words;
            if (!encoding(param, words, false)) return false;
            if (pool_[param].kind == type_kind::basic && pool_[param].text == "...") {
                f.variadic = true;
                continue;
            }
            // "(v)": no parameters.
            if (pool_[param].kind == type_kind::basic && pool_[param].text == "void" && next() == ')' &&
                f.params.empty()) {
                continue;
            }
            f.params.push_back(param);
        }
        int result = 0;
        std::string words;
        result_ = true;
        const bool read = encoding(result, words, false);
        result_ = false;
        if (!read) return false;
        f.inner = result;
        id = pool_.add(std::move(f));
        return true;
    }

    std::string_view in_;
    std::size_t at_ = 0;
    type_pool pool_;
    std::vector<std::string> identifiers_;
    special special_ = special::none;
    bool result_ = false;  // a function's return type is being read
    int depth_ = 0;
};

}  // namespace

std::string demangle_watcom(std::string_view name) { return reader(name).read(); }

}  // namespace modpeek
