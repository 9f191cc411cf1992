// The cfront-style mangling of IBM's C Set++ and VisualAge C++:
//
//   name__[class]F parameters      __dt__11BaseTempRefFv, Draw__6CShapeCFi
//
// The name and its signature are separated by the first "__" after the
// name (an operator's name is "__" and its code: "__ct" a constructor,
// "__dt" a destructor, "__pl" operator +...). The class that holds it is
// its length and name, or Q, the number of names and each name; a template
// class's name is followed by X, its arguments (T and a type) and "_". C
// after the class marks a const member function, F begins the parameters. A
// parameter is a basic type (v void, c char, s short, i int, l long, x long
// long, f float, d double, r long double, b bool, w wchar_t, e ...), U
// unsigned, S signed, C const, V volatile; P a pointer, R a reference, A a
// number "_" an array, F parameters "_" the return type a function, a
// length and a name a class, T and a digit the type of that parameter
// again (from 1), N, a count and a digit that parameter so many times. A
// name with no F after its class is a static data member.
#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "views/demangle.hpp"
#include "views/demangle_declarator.hpp"

namespace modpeek {

namespace {

using demangling::repeat;

struct operator_code {
    std::string_view code;
    std::string_view name;
};
constexpr std::array<operator_code, 44> operator_codes = {{
    {"nw", "operator new"},  {"dl", "operator delete"}, {"vn", "operator new[]"}, {"vd", "operator delete[]"},
    {"pl", "operator +"},    {"mi", "operator -"},      {"ml", "operator *"},     {"dv", "operator /"},
    {"md", "operator %"},    {"er", "operator ^"},      {"ad", "operator &"},     {"or", "operator |"},
    {"co", "operator ~"},    {"nt", "operator !"},      {"as", "operator ="},     {"lt", "operator <"},
    {"gt", "operator >"},    {"apl", "operator +="},    {"ami", "operator -="},   {"amu", "operator *="},
    {"adv", "operator /="},  {"amd", "operator %="},    {"aer", "operator ^="},   {"aad", "operator &="},
    {"aor", "operator |="},  {"ls", "operator <<"},     {"rs", "operator >>"},    {"als", "operator <<="},
    {"ars", "operator >>="}, {"eq", "operator =="},     {"ne", "operator !="},    {"le", "operator <="},
    {"ge", "operator >="},   {"aa", "operator &&"},     {"oo", "operator ||"},    {"pp", "operator ++"},
    {"mm", "operator --"},   {"cm", "operator ,"},      {"rf", "operator ->"},    {"rm", "operator ->*"},
    {"cl", "operator ()"},   {"vc", "operator []"},     {"ct", ""},               {"dt", "~"},
}};

constexpr std::array<demangling::basic_letter, 11> basic_types = {{
    {'v', "void"}, {'c', "char"}, {'s', "short"}, {'i', "int"}, {'l', "long"}, {'x', "long long"},
    {'f', "float"}, {'d', "double"}, {'r', "long double"}, {'b', "bool"}, {'w', "wchar_t"},
}};

class reader : public demangling::signature_reader<reader, '_'> {
public:
    using signature_reader::signature_reader;

    std::string read() {
        std::string name;
        std::size_t split = 0;
        if (in_.starts_with("__")) {
            // An operator's name: "__", its code, "__".
            const std::size_t end = in_.find("__", 2);
            if (end == std::string_view::npos) return {};
            const std::string_view code = in_.substr(2, end - 2);
            bool found = false;
            for (const operator_code& o : operator_codes) {
                if (o.code == code) {
                    name = o.name;
                    found = true;
                }
            }
            if (!found) return {};
            special_ = code == "ct" || code == "dt";
            split = end;
        } else {
            // The first "__" that follows the name's first character; a run
            // of more underscores belongs to the name.
            split = in_.find("__", 1);
            while (split != std::string_view::npos && split + 2 < in_.size() && in_[split + 2] == '_') ++split;
            if (split == std::string_view::npos) return {};
            name = std::string(in_.substr(0, split));
            for (char c : name) {
                if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_' && c != '$') return {};
            }
        }
        at_ = split + 2;
        if (at_ >= in_.size()) return {};
        std::string scope;
        std::string last_class;
        if (in_[at_] != 'F') {
            if (!qualified_name(scope, last_class)) return {};
        }
        if (special_) {
            if (last_class.empty()) return {};
            name += last_class;
        }
        std::string qualified = scope.empty() ? name : scope + "::" + name;
        std::string qualifiers;
        if (take('C')) qualifiers = " const";
        if (at_ == in_.size()) {
            // A static data member.
            return scope.empty() || !qualifiers.empty() || special_ ? std::string{} : qualified;
        }
        if (!take('F')) return {};
        return declare_function(std::move(qualifiers), qualified);
    }

private:
    friend signature_reader;

    // One class name: its length and characters, and a template's arguments.
    bool class_name(std::string& out) {
        std::size_t length = 0;
        if (!number(length) || length == 0 || length > in_.size() - at_) return false;
        out = std::string(in_.substr(at_, length));
        for (char c : out) {
            if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_' && c != '$') return false;
        }
        at_ += length;
        if (take('X')) {
            std::string args = "<";
            bool first = true;
            while (!take('_')) {
                if (!take('T')) return false;
                int arg = 0;
                if (!type(arg)) return false;
                if (!first) args += ", ";
                first = false;
                args += pool_.declare(arg, {});
            }
            args += '>';
            out += args;
        }
        return true;
    }

    bool qualified_name(std::string& out, std::string& last) {
        std::size_t count = 1;
        if (take('Q')) {
            if (take('_')) {
                if (!number(count) || !take('_')) return false;
            } else {
                if (at_ >= in_.size() || std::isdigit(static_cast<unsigned char>(in_[at_])) == 0) return false;
                count = static_cast<std::size_t>(in_[at_++] - '0');
                // cfront writes "_" after the count ("Q2_5Outer5Inner").
                take('_');
            }
            if (count == 0 || count > 16) return false;
        }
        out.clear();
        for (std::size_t k = 0; k < count; ++k) {
            std::string part;
            if (!class_name(part)) return false;
            if (k != 0) out += "::";
            out += part;
            last = part.substr(0, part.find('<'));
        }
        return true;
    }

    // "T" and a digit (from 1): that parameter again; "N", a count and a
    // digit: that parameter so many times.
    repeat back_reference(std::size_t& index, std::size_t& times) {
        if (at_ >= in_.size() || (in_[at_] != 'T' && in_[at_] != 'N')) return repeat::none;
        const bool repeated = in_[at_] == 'N';
        ++at_;
        if (repeated) {
            if (at_ >= in_.size() || std::isdigit(static_cast<unsigned char>(in_[at_])) == 0) return repeat::bad;
            times = static_cast<std::size_t>(in_[at_++] - '0');
        }
        if (at_ >= in_.size() || std::isdigit(static_cast<unsigned char>(in_[at_])) == 0) return repeat::bad;
        const auto k = static_cast<std::size_t>(in_[at_++] - '0');
        if (k == 0 || times == 0) return repeat::bad;
        index = k - 1;
        return repeat::taken;
    }

    bool type(int& id) {
        if (!enter_type()) return false;
        std::string cv;
        std::string sign;
        for (;;) {
            if (take('C')) {
                cv += "const ";
            } else if (take('V')) {
                cv += "volatile ";
            } else if (take('U')) {
                sign = "unsigned ";
            } else if (take('S')) {
                sign = "signed ";
            } else {
                break;
            }
        }
        if (at_ >= in_.size()) return false;
        const char c = in_[at_];
        if (c == 'P' || c == 'R') {
            ++at_;
            return sign.empty() && pointer_type(id, c == 'R' ? "&" : "*", cv);
        }
        if (c == 'F') {
            ++at_;
            return function_type(id) && cv.empty() && sign.empty();
        }
        if (c == 'A') {
            ++at_;
            std::size_t n = 0;
            if (!number(n) || !take('_')) return false;
            return array_type(id, "[" + std::to_string(n) + "]") && cv.empty() && sign.empty();
        }
        std::string base;
        if (c == 'Q' || std::isdigit(static_cast<unsigned char>(c)) != 0) {
            std::string last;
            if (!sign.empty() || !qualified_name(base, last)) return false;
        } else {
            base = demangling::basic_words(basic_types, c);
            if (base.empty()) return false;
            ++at_;
        }
        return basic_type(id, cv + sign + base);
    }

    bool special_ = false;
};

}  // namespace

std::string demangle_ibm(std::string_view name) { return reader(name).read(); }

bool is_cfront_operator_code(std::string_view code) {
    for (const operator_code& o : operator_codes) {
        if (o.code == code) return true;
    }
    return false;
}

}  // namespace modpeek
