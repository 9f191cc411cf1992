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

namespace modpeek {

namespace {

using demangling::repeat;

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

constexpr std::array<demangling::basic_letter, 11> basic_types = {{
    {'v', "void"}, {'c', "char"}, {'s', "short"}, {'i', "int"}, {'l', "long"}, {'j', "__int64"},
    {'f', "float"}, {'d', "double"}, {'g', "long double"}, {'o', "bool"}, {'b', "wchar_t"},
}};

class reader : public demangling::signature_reader<reader, '$'> {
public:
    using signature_reader::signature_reader;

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
        return declare_function(std::move(qualifiers), name);
    }

private:
    friend signature_reader;

    static bool is_identifier(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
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

    // "t" and a digit (1 to 9, then a to z): that parameter again.
    repeat back_reference(std::size_t& index, std::size_t& /*times*/) {
        if (!take('t')) return repeat::none;
        if (at_ >= in_.size()) return repeat::bad;
        const char d = in_[at_++];
        if (d >= '1' && d <= '9') {
            index = static_cast<std::size_t>(d - '1');
        } else if (d >= 'a' && d <= 'z') {
            index = static_cast<std::size_t>(d - 'a') + 9;
        } else {
            return repeat::bad;
        }
        return repeat::taken;
    }

    bool type(int& id) {
        if (!enter_type()) return false;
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
            return pointer_type(id, std::move(text), cv);
        }
        if (c == 'q') {
            ++at_;
            return function_type(id) && cv.empty();
        }
        if (c == 'a') {
            ++at_;
            const std::size_t start = at_;
            while (at_ < in_.size() && std::isdigit(static_cast<unsigned char>(in_[at_])) != 0) ++at_;
            if (at_ == start || at_ - start > 9 || !take('$')) return false;
            return array_type(id, "[" + std::string(in_.substr(start, at_ - 1 - start)) + "]") && cv.empty();
        }
        std::string base;
        if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
            std::size_t length = 0;
            if (!number(length) || length == 0 || length > in_.size() - at_) return false;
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
            base = demangling::basic_words(basic_types, c);
            if (base.empty()) return false;
            ++at_;
        }
        return basic_type(id, cv + sign + base);
    }

    bool is_operator_ = false;
};

}  // namespace

std::string demangle_borland(std::string_view name) { return reader(name).read(); }

}  // namespace modpeek
