// Borland's C++ mangling (Turbo C++, Borland C++, C++Builder):
//
//   @[scope@]...name[$q parameters]   @TCluster@$bctr$qmx5TRectn6TSItem
//
// The scopes and the name are separated by "@"; a name beginning with "$b"
// is an operator's ("$bctr" a constructor, "$bdtr" a destructor, "$badd"
// operator +...). "$q" brings a function's parameters, "$xq" those of a
// const member function. A parameter is a basic type (v void, c char, s
// short, i int, l long, j __int64, f float, d double, g long double, o bool,
// b wchar_t, e ...), signed by z or unsigned by u, const by x, volatile by
// w; p a pointer, r a reference (in 16-bit code near ones, and n and m the
// far ones), a and a number and "$" an array, q parameters "$" and the
// return type a function, a number and that many characters a class, and t
// and a digit the type of that parameter again (from 1).
#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "views/demangle.hpp"
#include "views/demangle_declarator.hpp"

// GCC 12 warns, wrongly, that the strings joined with + here may overlap
// (its bug 105329: -Wrestrict inside the standard library's char_traits).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace modpeek {

namespace {

using demangling::type_kind;
using demangling::type_node;
using demangling::type_pool;

struct operator_code {
    std::string_view code;
    std::string_view name;
};
constexpr std::array<operator_code, 44> operator_codes = {{
    {"new", "operator new"},   {"dele", "operator delete"}, {"nwa", "operator new[]"}, {"dla", "operator delete[]"},
    {"add", "operator +"},     {"sub", "operator -"},       {"mul", "operator *"},     {"div", "operator /"},
    {"mod", "operator %"},     {"xor", "operator ^"},       {"and", "operator &"},     {"or", "operator |"},
    {"not", "operator !"},     {"cmp", "operator ~"},       {"asg", "operator ="},     {"lss", "operator <"},
    {"gtr", "operator >"},     {"rplu", "operator +="},     {"rmin", "operator -="},   {"rmul", "operator *="},
    {"rdiv", "operator /="},   {"rmod", "operator %="},     {"rxor", "operator ^="},   {"rand", "operator &="},
    {"ror", "operator |="},    {"lsh", "operator <<"},      {"rsh", "operator >>"},    {"rlsh", "operator <<="},
    {"rrsh", "operator >>="},  {"eql", "operator =="},      {"neq", "operator !="},    {"leq", "operator <="},
    {"geq", "operator >="},    {"land", "operator &&"},     {"lor", "operator ||"},    {"inc", "operator ++"},
    {"dec", "operator --"},    {"coma", "operator ,"},      {"arow", "operator ->"},   {"arwm", "operator ->*"},
    {"call", "operator ()"},   {"subs", "operator []"},     {"ind", "operator *"},     {"adr", "operator &"},
}};

class reader {
public:
    explicit reader(std::string_view in) : in_(in) {}

    std::string read() {
        if (in_.size() < 2 || in_[0] != '@') return {};
        at_ = 1;
        // The scopes and the name, up to the first "$" that follows a
        // name (an operator's name begins with one).
        std::vector<std::string> parts;
        for (;;) {
            const std::size_t start = at_;
            if (at_ < in_.size() && in_[at_] == '$') {
                // An operator's name: "$b" and its code.
                if (!operator_name(parts)) return {};
                break;
            }
            while (at_ < in_.size() && is_identifier(in_[at_])) ++at_;
            // An identifier: not empty, not beginning with a digit.
            if (at_ == start || std::isdigit(static_cast<unsigned char>(in_[start])) != 0) return {};
            parts.emplace_back(in_.substr(start, at_ - start));
            if (at_ < in_.size() && in_[at_] == '@') {
                ++at_;
                continue;
            }
            break;
        }
        std::string name;
        for (std::size_t k = 0; k < parts.size(); ++k) {
            if (k != 0) name += "::";
            name += parts[k];
        }
        if (at_ == in_.size()) {
            // Data: the name and its scopes alone.
            return parts.size() > 1 || is_operator_ ? name : std::string{};
        }
        if (in_[at_] != '$') return {};
        ++at_;
        std::string qualifiers;
        for (;;) {
            if (take('x')) {
                qualifiers += " const";
            } else if (take('w')) {
                qualifiers += " volatile";
            } else {
                break;
            }
        }
        if (!take('q')) return {};
        type_node f{type_kind::function, std::move(qualifiers), -1, {}, false};
        if (!parameters(f, false)) return {};
        if (at_ != in_.size()) return {};
        const int id = pool_.add(std::move(f));
        std::string text = pool_.declare(id, name);
        if (text.size() > demangling::longest_demangled) return {};
        return text;
    }

private:
    static bool is_identifier(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
    }
    bool take(char c) {
        if (at_ >= in_.size() || in_[at_] != c) return false;
        ++at_;
        return true;
    }

    bool operator_name(std::vector<std::string>& parts) {
        ++at_;  // "$"
        if (!take('b')) return false;
        const std::size_t start = at_;
        while (at_ < in_.size() && std::islower(static_cast<unsigned char>(in_[at_])) != 0) ++at_;
        const std::string_view code = in_.substr(start, at_ - start);
        is_operator_ = true;
        if (code == "ctr" || code == "dtr") {
            if (parts.empty()) return false;
            parts.push_back((code == "dtr" ? "~" : "") + parts.back());
            return true;
        }
        for (const operator_code& o : operator_codes) {
            if (o.code == code) {
                parts.emplace_back(o.name);
                return true;
            }
        }
        return false;
    }

    // Parameters up to the end of the name or, in a function type, to "$".
    bool parameters(type_node& f, bool nested) {
        std::vector<int> seen;
        // An empty list is written "v": none at all is no mangled name.
        if (at_ >= in_.size() || in_[at_] == '$') return false;
        while (at_ < in_.size() && in_[at_] != '$') {
            if (f.params.size() > 64) return false;
            if (take('e')) {
                f.variadic = true;
                continue;
            }
            if (take('t')) {
                if (at_ >= in_.size()) return false;
                const char d = in_[at_++];
                std::size_t k = 0;
                if (d >= '1' && d <= '9') {
                    k = static_cast<std::size_t>(d - '1');
                } else if (d >= 'a' && d <= 'z') {
                    k = static_cast<std::size_t>(d - 'a') + 9;
                } else {
                    return false;
                }
                if (k >= seen.size()) return false;
                f.params.push_back(seen[k]);
                seen.push_back(seen[k]);
                continue;
            }
            int param = 0;
            if (!type(param)) return false;
            // "(v)": no parameters.
            if (pool_[param].kind == type_kind::basic && pool_[param].text == "void" && f.params.empty() &&
                (at_ == in_.size() || in_[at_] == '$')) {
                continue;
            }
            f.params.push_back(param);
            seen.push_back(param);
        }
        if (!nested) return true;
        if (!take('$')) return false;
        int result = 0;
        if (!type(result)) return false;
        f.inner = result;
        return true;
    }

    bool type(int& id) {
        if (++depth_ > demangling::deepest_type || at_ >= in_.size()) return false;
        std::string cv;
        for (;;) {
            if (take('x')) {
                cv += "const ";
            } else if (take('w')) {
                cv += "volatile ";
            } else {
                break;
            }
        }
        std::string sign;
        if (take('u')) {
            sign = "unsigned ";
        } else if (take('z')) {
            sign = "signed ";
        }
        if (at_ >= in_.size()) return false;
        const char c = in_[at_];
        if (!sign.empty() && c != 'c' && c != 's' && c != 'i' && c != 'l' && c != 'j') return false;
        if (c == 'p' || c == 'r' || c == 'n' || c == 'm') {
            ++at_;
            std::string text = (c == 'n' || c == 'm') ? "far " : "";
            text += (c == 'r' || c == 'm') ? "&" : "*";
            // The const of a pointer itself stands after it.
            if (!cv.empty()) text += " " + cv.substr(0, cv.size() - 1);
            int pointee = 0;
            if (!type(pointee)) return false;
            id = pool_.add({type_kind::pointer, std::move(text), pointee, {}, false});
            --depth_;
            return true;
        }
        if (c == 'q') {
            ++at_;
            type_node f{type_kind::function, {}, -1, {}, false};
            if (!parameters(f, true)) return false;
            id = pool_.add(std::move(f));
            --depth_;
            return cv.empty();
        }
        if (c == 'a') {
            ++at_;
            const std::size_t start = at_;
            while (at_ < in_.size() && std::isdigit(static_cast<unsigned char>(in_[at_])) != 0) ++at_;
            if (at_ == start || at_ - start > 9 || !take('$')) return false;
            const std::string dims = "[" + std::string(in_.substr(start, at_ - 1 - start)) + "]";
            int element = 0;
            if (!type(element)) return false;
            id = pool_.add({type_kind::array, dims, element, {}, false});
            --depth_;
            return cv.empty();
        }
        std::string base;
        if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
            std::size_t length = 0;
            while (at_ < in_.size() && std::isdigit(static_cast<unsigned char>(in_[at_])) != 0) {
                length = length * 10 + static_cast<std::size_t>(in_[at_] - '0');
                if (length > in_.size()) return false;
                ++at_;
            }
            if (length == 0 || length > in_.size() - at_) return false;
            for (char k : in_.substr(at_, length)) {
                if (k == '@') {
                    base += "::";
                } else if (is_identifier(k)) {
                    base += k;
                } else {
                    return false;
                }
            }
            at_ += length;
        } else {
            ++at_;
            switch (c) {
                case 'v': base = "void"; break;
                case 'c': base = "char"; break;
                case 's': base = "short"; break;
                case 'i': base = "int"; break;
                case 'l': base = "long"; break;
                case 'j': base = "__int64"; break;
                case 'f': base = "float"; break;
                case 'd': base = "double"; break;
                case 'g': base = "long double"; break;
                case 'o': base = "bool"; break;
                case 'b': base = "wchar_t"; break;
                default: return false;
            }
        }
        id = pool_.add({type_kind::basic, cv + sign + base, -1, {}, false});
        --depth_;
        return true;
    }

    std::string_view in_;
    std::size_t at_ = 0;
    type_pool pool_;
    bool is_operator_ = false;
    int depth_ = 0;
};

}  // namespace

std::string demangle_borland(std::string_view name) { return reader(name).read(); }

}  // namespace modpeek
