// D's mangling, as the D ABI describes it, with the back-references of
// DMD 2.077 and later ("Q" and a number in base 26 that counts back to an
// identifier or a type written before) and, first of all, the expansion of
// the compression that DMD applies to long names in OMF objects:
//
//   _D QualifiedName Type          _D4core4stdc5errnoQgFZi
//
// A qualified name is a run of identifiers (each its length and its
// characters), template instances ("__T", the name, the arguments, "Z") and
// back-references; a function in the middle of it (a nested symbol's) has
// its parameters with it. The type ends the name: a function's type is its
// calling convention (F for D's), attributes (Na pure, Nb nothrow...),
// parameters and their storage classes, Z (or X, Y for the variadic ones)
// and the return type; "M" and the modifiers of `this` come before a member
// function's. Written out as core.demangle writes it:
// "pure nothrow @nogc @safe void std.algorithm.foo!(int).foo(int[])".
#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "views/demangle.hpp"
#include "views/demangle_declarator.hpp"

namespace modpeek {

namespace {

// The pieces of one function type, kept apart because each place that prints a function orders
// them differently: read() puts all but the parameters before the name, type() writes the
// attributes after the parameter list, and the parent of a nested symbol shows its parameters
// alone. function_type appends to attributes and parameters, so it must be handed a fresh object.
struct function_text {
    std::string modifiers;   // of `this`, for a member function: "const", "inout"
    std::string convention;  // "extern (C) " and the like; empty for D's
    std::string attributes;  // "pure nothrow @safe"
    std::string parameters;  // "int, ref char[]"
    std::string result;      // the return type
};

// A recursive descent over the expanded name with one shared cursor, at_. A reading method starts
// at the cursor and on success leaves it after what it read; on failure the cursor and depth_ may
// stay where the attempt stopped, so a caller that wants to try something else must save and
// restore them. Back-references are followed by moving the cursor back, reading again and
// returning it. An object reads one name, since its counters are not reset.
class reader {
public:
    explicit reader(std::string in) : in_(std::move(in)) {}

    std::string read() {
        // The entry point has no identifier length after "_D", so the grammar below would refuse
        // it.
        if (in_ == "_Dmain") return "int main(char[][] args)";
        if (in_.size() < 3 || in_.compare(0, 2, "_D") != 0) return {};
        at_ = 2;
        // The outermost symbol has a name: "0" (anonymous) only nests.
        if (in_[2] == '0') return {};
        std::string name;
        // For _D4core4stdc5errnoQgFZi this reads core, stdc and errno, then Qg, which is errno
        // again, and stops before the F. function_type then takes FZi, and the result is "int
        // core.stdc.errno.errno()".
        if (!qualified_name(name)) return {};
        std::string text;
        // A name that stops before its type is incomplete; a symbol without a type says so with a
        // Z.
        if (at_ == in_.size()) return {};
        if (take('Z')) {
            text = name;
        } else if (next() == 'M' || is_convention(next())) {
            function_text f;
            if (!function_type(f, true)) return {};
            // Empty pieces leave no stray spaces: _D3foo3barMxFNaZi has no convention to show and
            // gives "const pure int foo.bar()".
            text = join({f.modifiers, f.convention, f.attributes, f.result}) ;
            if (!text.empty()) text += ' ';
            text += name + "(" + f.parameters + ")";
        } else {
            std::string t;
            if (!type(t)) return {};
            text = t + " " + name;
        }
        // Characters left over mean that something was misread on the way, so a text already built
        // is dropped too.
        if (at_ != in_.size() || failed_ || text.size() > demangling::longest_demangled) return {};
        return text;
    }

private:
    static std::string join(std::initializer_list<std::string_view> parts) {
        std::string out;
        for (std::string_view p : parts) {
            if (p.empty()) continue;
            if (!out.empty() && out.back() != ' ') out += ' ';
            out += p;
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    }
    // Past the end this gives NUL, which is no letter of the grammar, so callers can test the next
    // character without a bounds check of their own.
    char next() const { return at_ < in_.size() ? in_[at_] : '\0'; }
    char peek(std::size_t k) const { return at_ + k < in_.size() ? in_[at_ + k] : '\0'; }
    bool take(char c) {
        if (next() != c) return false;
        ++at_;
        return true;
    }
    static bool digit(char c) { return c >= '0' && c <= '9'; }
    static bool is_convention(char c) { return c == 'F' || c == 'U' || c == 'W' || c == 'V' || c == 'R'; }

    bool number(std::size_t& value) {
        if (!digit(next())) return false;
        value = 0;
        while (digit(next())) {
            value = value * 10 + static_cast<std::size_t>(next() - '0');
            // Stopping as soon as the value exceeds the length of the whole name keeps the
            // multiplication from overflowing, however many digits follow.
            if (value > in_.size()) return false;
            ++at_;
        }
        return true;
    }

    // "Q" and its number: the position it refers to.
    bool back_reference(std::size_t& target) {
        // The distance is counted from the Q itself, so its position is kept before anything is
        // taken.
        const std::size_t q = at_;
        if (!take('Q')) return false;
        std::size_t value = 0;
        for (;;) {
            const char c = next();
            if (c >= 'A' && c <= 'Z') {
                // Capitals are the leading digits and a small letter is the last one, so the
                // number needs no terminator: Qg is 6, and QBa is 1 * 26 + 0 = 26.
                value = value * 26 + static_cast<std::size_t>(c - 'A');
            } else if (c >= 'a' && c <= 'z') {
                value = value * 26 + static_cast<std::size_t>(c - 'a');
                ++at_;
                break;
            } else {
                return false;
            }
            if (value > in_.size()) return false;
            ++at_;
        }
        // Zero would point at the Q itself, and a value above q before the start of the name. In
        // _D4core4stdc5errnoQgFZi the Q is at 18, so Qg leads to 18 - 6 = 12, the 5 of "5errno".
        if (value == 0 || value > q) return false;
        target = q - value;
        return true;
    }

    // Whether a symbol name starts here (and not the type that ends the name).
    bool symbol_name_front() const {
        const char c = next();
        if (digit(c) || (c == '_' && peek(1) == '_' && (peek(2) == 'T' || peek(2) == 'U'))) return true;
        if (c != 'Q') return false;
        // The look-ahead runs on a copy, so the cursor here does not move. An identifier begins
        // with its length, so a reference that lands on a digit is another part of the name, and
        // one that lands elsewhere is taken for a type.
        reader probe(*this);
        std::size_t target = 0;
        return probe.back_reference(target) && digit(in_[target]);
    }

    // Reads parts for as long as another symbol name follows, joins them with dots and leaves the
    // cursor at whatever comes next, usually the type.
    bool qualified_name(std::string& out) {
        if (++depth_ > demangling::deepest_type) return false;
        out.clear();
        do {
            std::string part;
            if (!symbol_name(part)) return false;
            if (!out.empty()) out += '.';
            out += part;
            // A function whose local symbol follows: its parameters.
            if (next() == 'M' || is_convention(next())) {
                // Whether a function type belongs to a parent function or ends the name shows only
                // once it has been read, because a parent's is followed by another symbol name. In
                // _D3foo3barFZ3bazi the FZ is followed by 3baz, which gives "int foo.bar().baz";
                // in _D3foo3barFZi it is followed by i, so the attempt is undone and the caller
                // reads the type.
                const std::size_t before = at_;
                const int depth = depth_;
                function_text f;
                if (function_type(f, false) && symbol_name_front()) {
                    out += "(" + f.parameters + ")";
                } else {
                    // The attempt may have left depth_ raised and failed_ set, and a failed_ that
                    // stayed set would make read() refuse a good name. work_ is not put back, so
                    // abandoned attempts count against its limit as well.
                    at_ = before;
                    depth_ = depth;
                    failed_ = false;
                    break;
                }
            }
        } while (symbol_name_front());
        --depth_;
        return true;
    }

    bool symbol_name(std::string& out) {
        if (next() == 'Q') {
            std::size_t target = 0;
            if (!back_reference(target)) return false;
            // The identifier is read where it was first written, but reading goes on after the
            // reference, not after that identifier.
            const std::size_t resume = at_;
            at_ = target;
            const bool read = lname(out);
            at_ = resume;
            return read;
        }
        if (next() == '_') {
            // "__T": a template instance with no length before it.
            return template_instance(out);
        }
        return lname(out);
    }

    bool lname(std::string& out) {
        std::size_t length = 0;
        if (!number(length)) return false;
        if (length == 0) {
            out = "__anonymous";
            return true;
        }
        // Checked before the characters are touched; the cursor is never beyond the end, so the
        // subtraction cannot wrap.
        if (length > in_.size() - at_) return false;
        if (in_.compare(at_, 3, "__T") == 0 || in_.compare(at_, 3, "__U") == 0) {
            // The old form: the length spans the whole instance.
            const std::size_t end = at_ + length;
            // The instance's own Z must fall exactly where the length says it ends, otherwise one
            // of the two was misread.
            if (!template_instance(out) || at_ != end) return false;
            return true;
        }
        for (std::size_t k = 0; k < length; ++k) {
            const auto c = static_cast<unsigned char>(in_[at_ + k]);
            if (std::isalnum(c) == 0 && c != '_') return false;
        }
        out = in_.substr(at_, length);
        at_ += length;
        return true;
    }

    // The name comes first, then arguments up to a Z: __T3fooTiZ gives "foo!(int)".
    bool template_instance(std::string& out) {
        if (in_.compare(at_, 3, "__T") != 0 && in_.compare(at_, 3, "__U") != 0) return false;
        at_ += 3;
        std::string name;
        if (!symbol_name(name)) return false;
        std::string args;
        while (!take('Z')) {
            if (at_ >= in_.size()) return false;
            if (!args.empty()) args += ", ";
            // An H only marks the argument after it and is left out of the text.
            take('H');
            std::string arg;
            if (!template_argument(arg)) return false;
            args += arg;
        }
        out = name + "!(" + args + ")";
        return true;
    }

    bool template_argument(std::string& out) {
        if (++depth_ > demangling::deepest_type) return false;
        bool read = false;
        switch (next()) {
            case 'T':
                ++at_;
                read = type(out);
                break;
            case 'V': {
                ++at_;
                std::string t;
                // The first letter of the type is kept because the digits of the value alone do
                // not tell a character or a bool from a number.
                const char type_char = next();
                if (!type(t)) return false;
                read = value(out, type_char);
                break;
            }
            case 'S': {
                ++at_;
                read = symbol_argument(out);
                break;
            }
            case 'X': {
                ++at_;
                std::size_t length = 0;
                // These characters are copied as they stand and not parsed, so the length is all
                // there is to check.
                if (!number(length) || length > in_.size() - at_) return false;
                out = in_.substr(at_, length);
                at_ += length;
                read = true;
                break;
            }
            default:
                return false;
        }
        --depth_;
        return read;
    }

    // An alias argument: a symbol, mangled whole ("_D..."), by its length
    // and mangled name, or as a qualified name.
    bool symbol_argument(std::string& out) {
        std::size_t end = std::string::npos;
        if (digit(next())) {
            // A number here is either the length of a whole mangled symbol or just that of the
            // first identifier, and only a "_D" after it tells which. In the second case the
            // digits are given back for lname to read.
            const std::size_t before = at_;
            std::size_t length = 0;
            if (!number(length)) return false;
            if (in_.compare(at_, 2, "_D") == 0 && length <= in_.size() - at_) {
                end = at_ + length;
            } else {
                at_ = before;
            }
        }
        if (in_.compare(at_, 2, "_D") == 0) at_ += 2;
        if (!qualified_name(out)) return false;
        if (end != std::string::npos) {
            // The symbol's type, which the name of the argument leaves out.
            if (at_ < end && (next() == 'M' || is_convention(next()))) {
                function_text f;
                if (!function_type(f, true)) return false;
            } else if (at_ < end) {
                std::string t;
                if (!type(t)) return false;
            }
            return at_ == end;
        }
        if (next() == 'M' || is_convention(next())) {
            // Without a length nothing settles beforehand whether a function type belongs to the
            // argument, so it is tried. If it cannot be read, the state is put back and the
            // argument stands without parameters.
            const std::size_t before = at_;
            const int depth = depth_;
            function_text f;
            if (function_type(f, true)) {
                out += "(" + f.parameters + ")";
            } else {
                at_ = before;
                depth_ = depth;
                failed_ = false;
            }
        }
        return true;
    }

    // Writes a template's value argument as a literal. type_char is the first letter of its type,
    // or NUL for the elements of an array, whose numbers are therefore written as plain digits.
    bool value(std::string& out, char type_char) {
        const char c = next();
        // The optional i keeps a number apart from digits before it, such as the count of an
        // array.
        if (digit(c) || (c == 'i' && digit(peek(1)))) {
            take('i');
            const std::size_t start = at_;
            while (digit(next())) ++at_;
            if (at_ - start > 20) return false;
            const std::string digits = in_.substr(start, at_ - start);
            // For these types the digits are a character's code: with type a, 65 becomes 'A'. A
            // code outside printable ASCII, or one that would need escaping between single quotes,
            // makes the value unreadable.
            if (type_char == 'a' || type_char == 'u' || type_char == 'w') {
                const unsigned long v = std::stoul(digits);
                if (v < 0x20 || v > 0x7E || v == '\'' || v == '\\') return false;
                out = "'" + std::string(1, static_cast<char>(v)) + "'";
            } else if (type_char == 'b') {
                out = digits == "0" ? "false" : "true";
            } else {
                out = digits;
            }
            return true;
        }
        if (c == 'N') {
            ++at_;
            const std::size_t start = at_;
            while (digit(next())) ++at_;
            if (at_ == start || at_ - start > 20) return false;
            out = "-" + in_.substr(start, at_ - start);
            return true;
        }
        if (c == 'n') {
            ++at_;
            out = "null";
            return true;
        }
        // A string: its length, an underscore and two hexadecimal digits for each byte, so
        // a3_616263 gives "abc". The letter in front is not shown.
        if ((c == 'a' || c == 'w' || c == 'd') && digit(peek(1))) {
            ++at_;
            std::size_t length = 0;
            if (!number(length) || !take('_') || length * 2 > in_.size() - at_) return false;
            out = "\"";
            for (std::size_t k = 0; k < length; ++k) {
                const int high = hex(in_[at_ + 2 * k]);
                const int low = hex(in_[at_ + 2 * k + 1]);
                if (high < 0 || low < 0) return false;
                const auto b = static_cast<unsigned char>(high * 16 + low);
                // Quotes, backslashes and bytes outside printable ASCII are escaped, so that the
                // end of the literal stays clear and the text stays on one line: a newline becomes
                // \x0a.
                if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
                    out += static_cast<char>(b);
                } else {
                    constexpr char digits[] = "0123456789abcdef";
                    out += "\\x";
                    out += digits[b >> 4];
                    out += digits[b & 15];
                }
            }
            at_ += 2 * length;
            out += '"';
            return true;
        }
        // A count and that many values with nothing between them: A2i1i2 gives "[1, 2]".
        if (c == 'A') {
            ++at_;
            std::size_t count = 0;
            if (!number(count)) return false;
            out = "[";
            for (std::size_t k = 0; k < count; ++k) {
                std::string element;
                if (!value(element, '\0')) return false;
                if (k != 0) out += ", ";
                out += element;
            }
            out += ']';
            return true;
        }
        return false;
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    }

    // "M" and the modifiers of `this`, the calling convention, attributes,
    // parameters, their close and (with `result`) the return type.
    bool function_type(function_text& f, bool result) {
        if (++depth_ > demangling::deepest_type) return fail();
        if (take('M')) {
            std::string mods;
            for (;;) {
                if (take('x')) {
                    mods += mods.empty() ? "const" : " const";
                } else if (take('y')) {
                    mods += mods.empty() ? "immutable" : " immutable";
                } else if (take('O')) {
                    mods += mods.empty() ? "shared" : " shared";
                } else if (next() == 'N' && peek(1) == 'g') {
                    at_ += 2;
                    mods += mods.empty() ? "inout" : " inout";
                } else {
                    break;
                }
            }
            f.modifiers = mods;
        }
        switch (next()) {
            case 'F': break;
            case 'U': f.convention = "extern (C)"; break;
            case 'W': f.convention = "extern (Windows)"; break;
            case 'R': f.convention = "extern (C++)"; break;
            default: return fail();
        }
        ++at_;
        while (next() == 'N') {
            std::string_view word;
            switch (peek(1)) {
                case 'a': word = "pure"; break;
                case 'b': word = "nothrow"; break;
                case 'c': word = "ref"; break;
                case 'd': word = "@property"; break;
                case 'e': word = "@trusted"; break;
                case 'f': word = "@safe"; break;
                case 'i': word = "@nogc"; break;
                case 'j': word = "return"; break;
                case 'l': word = "scope"; break;
                case 'm': word = "@live"; break;
                default: break;
            }
            // An N with another letter is no attribute but belongs to the first parameter: Ng, Nh
            // and Nn begin types, and Nk is a storage class. It is left in place for the loop
            // below.
            if (word.empty()) break;
            at_ += 2;
            if (!f.attributes.empty()) f.attributes += ' ';
            f.attributes += word;
        }
        for (;;) {
            if (at_ >= in_.size()) return fail();
            if (take('Z')) break;
            // X makes the last parameter itself variadic, so no comma is added, and FAiXv has the
            // parameters "int[]...". Y puts variadic arguments after the others, and FiYv has
            // "int, ...".
            if (take('X')) {
                f.parameters += "...";
                break;
            }
            if (take('Y')) {
                f.parameters += f.parameters.empty() ? "..." : ", ...";
                break;
            }
            std::string storage;
            // Storage classes must be taken before type() is called: it would read an I, for one,
            // as the start of a qualified name.
            for (;;) {
                if (take('I')) {
                    storage += "in ";
                } else if (take('J')) {
                    storage += "out ";
                } else if (take('K')) {
                    storage += "ref ";
                } else if (take('L')) {
                    storage += "lazy ";
                } else if (take('M')) {
                    storage += "scope ";
                } else if (next() == 'N' && peek(1) == 'k') {
                    at_ += 2;
                    storage += "return ";
                } else {
                    break;
                }
            }
            std::string t;
            if (!type(t)) return fail();
            if (!f.parameters.empty()) f.parameters += ", ";
            f.parameters += storage + t;
            // Back-references can repeat a long type in a few characters, so the growing list is
            // cut off here and not only when read() checks the finished text.
            if (f.parameters.size() > demangling::longest_demangled) return fail();
        }
        // The parent of a nested symbol is written without its return type, so qualified_name
        // passes false; what follows there is the next symbol name, not a type.
        if (result && !type(f.result)) return fail();
        --depth_;
        return true;
    }

    // Besides returning false this marks the whole reading as failed, so read() gives nothing
    // unless a caller that was only trying clears the flag.
    bool fail() {
        failed_ = true;
        return false;
    }

    // Reads one type by its first letter and recurses for the types inside it. The text grows from
    // the inside out: Axa reads xa as "const(char)" and then adds "[]". On failure out may hold a
    // partial text that callers must not use.
    bool type(std::string& out) {
        // Back-references can make a short name stand for a huge one: the
        // types read are counted.
        if (++depth_ > demangling::deepest_type || at_ >= in_.size() || ++work_ > 20000) return fail();
        const char c = in_[at_++];
        bool read = true;
        auto wrap = [&](std::string_view word) {
            std::string inner;
            if (!type(inner)) return false;
            out = std::string(word) + "(" + inner + ")";
            return true;
        };
        switch (c) {
            case 'v': out = "void"; break;
            case 'g': out = "byte"; break;
            case 'h': out = "ubyte"; break;
            case 's': out = "short"; break;
            case 't': out = "ushort"; break;
            case 'i': out = "int"; break;
            case 'k': out = "uint"; break;
            case 'l': out = "long"; break;
            case 'm': out = "ulong"; break;
            case 'f': out = "float"; break;
            case 'd': out = "double"; break;
            case 'e': out = "real"; break;
            case 'o': out = "ifloat"; break;
            case 'p': out = "idouble"; break;
            case 'j': out = "ireal"; break;
            case 'q': out = "cfloat"; break;
            case 'r': out = "cdouble"; break;
            case 'c': out = "creal"; break;
            case 'b': out = "bool"; break;
            case 'a': out = "char"; break;
            case 'u': out = "wchar"; break;
            case 'w': out = "dchar"; break;
            case 'n': out = "typeof(null)"; break;
            case 'z':
                if (take('i')) {
                    out = "cent";
                } else if (take('k')) {
                    out = "ucent";
                } else {
                    read = false;
                }
                break;
            case 'x': read = wrap("const"); break;
            case 'y': read = wrap("immutable"); break;
            case 'O': read = wrap("shared"); break;
            case 'N':
                if (take('g')) {
                    read = wrap("inout");
                } else if (take('n')) {
                    out = "noreturn";
                } else if (take('h')) {
                    read = wrap("__vector");
                } else {
                    read = false;
                }
                break;
            case 'A': {
                std::string element;
                read = type(element);
                out = element + "[]";
                break;
            }
            case 'G': {
                std::size_t n = 0;
                std::string element;
                read = number(n) && type(element);
                out = element + "[" + std::to_string(n) + "]";
                break;
            }
            case 'H': {
                std::string key;
                std::string element;
                // The key comes first in the mangling but stands in the brackets when printed:
                // HAyai gives "int[immutable(char)[]]".
                read = type(key) && type(element);
                out = element + "[" + key + "]";
                break;
            }
            case 'P':
                // A calling convention after the P means a pointer to a function, which D writes
                // without a star: PFiZv is "void function(int)", while Pi is "int*".
                if (is_convention(next())) {
                    function_text f;
                    read = function_type(f, true);
                    out = join({f.convention, f.result}) + " function(" + f.parameters + ")";
                    if (!f.attributes.empty()) out += " " + f.attributes;
                } else {
                    std::string pointee;
                    read = type(pointee);
                    out = pointee + "*";
                }
                break;
            case 'D': {
                // The modifiers come before the function type but are printed after everything
                // else, so they are collected first, each with its leading space: DxFZi gives "int
                // delegate() const".
                std::string mods;
                for (;;) {
                    if (take('x')) {
                        mods += " const";
                    } else if (take('y')) {
                        mods += " immutable";
                    } else if (take('O')) {
                        mods += " shared";
                    } else if (next() == 'N' && peek(1) == 'g') {
                        at_ += 2;
                        mods += " inout";
                    } else {
                        break;
                    }
                }
                function_text f;
                read = function_type(f, true);
                out = join({f.convention, f.result}) + " delegate(" + f.parameters + ")";
                if (!f.attributes.empty()) out += " " + f.attributes;
                out += mods;
                break;
            }
            case 'C':
            case 'S':
            case 'E':
            case 'T':
            case 'I':
                // The letter gives the kind of symbol, which is not shown; only the name is kept.
                read = qualified_name(out);
                break;
            case 'Q': {
                // back_reference expects the cursor on the Q, which has already been taken. A
                // reference can also lead into a type that encloses it, as in AQb, where it points
                // back to the A; the limits on depth_ and work_ end such a loop.
                --at_;
                std::size_t target = 0;
                read = back_reference(target);
                if (read) {
                    const std::size_t resume = at_;
                    at_ = target;
                    read = type(out);
                    at_ = resume;
                }
                break;
            }
            default:
                read = false;
                break;
        }
        if (!read) return fail();
        --depth_;
        return true;
    }

    std::string in_;
    std::size_t at_ = 0;
    // How deeply types, function types, qualified names and template arguments are nested at the
    // moment. A failing return may leave it raised, which is why callers that only try something
    // restore it.
    int depth_ = 0;
    // Counts the types read for the whole name and is never lowered, unlike depth_, so it also
    // limits names that are wide and not deep.
    int work_ = 0;
    bool failed_ = false;
};

}  // namespace

std::string demangle_d(std::string_view name) {
    // The compression is undone first because the reader's lengths and back-reference distances
    // are offsets in the expanded text. An empty result means an empty name or a copy that could
    // not be followed, and there is nothing to read in either case.
    std::string expanded = expand_dmd_compression(name);
    if (expanded.empty()) return {};
    return reader(std::move(expanded)).read();
}

}  // namespace modpeek
