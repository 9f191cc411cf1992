// The C++ declarations that the demanglers of Watcom, Borland and IBM names
// build: a tree of types (basic, pointer or reference, array, function),
// written out in C's declarator syntax around the declared name; and the
// reading that Borland's and IBM's grammars share, a letter for each type.
#pragma once

// GCC 12 warns, wrongly, that the strings joined with + in the demanglers
// may overlap (its bug 105329: -Wrestrict inside the standard library's
// char_traits).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <array>
#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace modpeek::demangling {

enum class type_kind : unsigned char { basic, pointer, array, function };

struct type_node {
    type_kind kind = type_kind::basic;
    // basic: the type's words ("unsigned int const"); pointer: the
    // declarator's own words ("near *", "* const", "&"); array: "[10]";
    // function: what follows the parameter list (" const").
    std::string text;
    int inner = -1;           // the pointee, the element, a function's return type (-1: none)
    std::vector<int> params;  // a function's parameters
    bool variadic = false;    // a function's parameter list ends in "..."
};

// A pool of the nodes of one name's types; a node is named by its index.
class type_pool {
public:
    int add(type_node node) {
        nodes_.push_back(std::move(node));
        return static_cast<int>(nodes_.size() - 1);
    }
    type_node& operator[](int id) { return nodes_[static_cast<std::size_t>(id)]; }
    const type_node& operator[](int id) const { return nodes_[static_cast<std::size_t>(id)]; }
    std::size_t size() const { return nodes_.size(); }

    // The type written around `inner` (a name, or empty for the type alone).
    std::string declare(int id, std::string inner) const {
        // Each step goes one level down the tree: a bounded loop, not a
        // recursion, for a pointer to a pointer to a pointer...
        while (id >= 0) {
            const type_node& t = (*this)[id];
            switch (t.kind) {
                case type_kind::basic:
                    if (t.text.empty()) return inner;
                    return inner.empty() ? t.text : t.text + " " + inner;
                case type_kind::pointer: {
                    std::string wrapped = t.text;
                    if (!inner.empty() && inner[0] != '(' && inner[0] != '[') wrapped += ' ';
                    wrapped += inner;
                    if (t.inner >= 0 && (*this)[t.inner].kind != type_kind::basic &&
                        (*this)[t.inner].kind != type_kind::pointer) {
                        wrapped.insert(0, 1, '(');
                        wrapped += ')';
                    }
                    inner = std::move(wrapped);
                    id = t.inner;
                    break;
                }
                case type_kind::array:
                    inner += t.text;
                    id = t.inner;
                    break;
                case type_kind::function:
                    inner += '(';
                    inner += parameters(t);
                    inner += ')';
                    inner += t.text;
                    id = t.inner;
                    break;
            }
        }
        return inner;
    }

    std::string parameters(const type_node& f) const {
        std::string text;
        for (std::size_t k = 0; k < f.params.size(); ++k) {
            if (k != 0) text += ", ";
            text += declare(f.params[k], {});
        }
        if (f.variadic) text += f.params.empty() ? "..." : ", ...";
        return text;
    }

private:
    std::vector<type_node> nodes_;
};

// The most that a demangled name may hold: a name whose back-references
// would make it longer is left as it stands.
inline constexpr std::size_t longest_demangled = 4096;
// The deepest nesting of types that a demangler follows.
inline constexpr int deepest_type = 64;

// A grammar's letter for a basic type and the type's words.
struct basic_letter {
    char letter;
    std::string_view words;
};
// The words of basic type `c` in `letters`; empty if it is none of them.
template <std::size_t n>
constexpr std::string_view basic_words(const std::array<basic_letter, n>& letters, char c) {
    for (const basic_letter& b : letters) {
        if (b.letter == c) return b.words;
    }
    return {};
}

// What a grammar's back-reference letters said: none here, a parameter
// again (`index` from 0, `times` over), or a malformed one.
enum class repeat : unsigned char { none, taken, bad };

// The reading that Borland's and IBM's manglings share: a position in the
// name, the pool of its types, and a function's parameter list, where "e"
// ends the list with "...", a lone void is an empty list, and a nested
// function type ends at `end` and its return type. `Grammar` supplies
// type(int&) and back_reference(std::size_t& index, std::size_t& times);
// `end` is the letter that closes a nested parameter list.
template <class Grammar, char end>
class signature_reader {
public:
    explicit signature_reader(std::string_view in) : in_(in) {}

protected:
    bool take(char c) {
        if (at_ >= in_.size() || in_[at_] != c) return false;
        ++at_;
        return true;
    }
    bool at_list_end() const { return at_ >= in_.size() || in_[at_] == end; }

    // A decimal number, no larger than the name is long.
    bool number(std::size_t& value) {
        const std::size_t start = at_;
        value = 0;
        while (at_ < in_.size() && std::isdigit(static_cast<unsigned char>(in_[at_])) != 0) {
            value = value * 10 + static_cast<std::size_t>(in_[at_] - '0');
            if (value > in_.size()) return false;
            ++at_;
        }
        return at_ != start;
    }

    // The parameters up to the end of the name or, in a function type
    // (`nested`), to `end` and the return type that follows it.
    bool parameters(type_node& f, bool nested) {
        Grammar& grammar = static_cast<Grammar&>(*this);
        std::vector<int> seen;
        // An empty list is written "v": none at all is no mangled name.
        if (at_list_end()) return false;
        while (!at_list_end()) {
            if (f.params.size() > 64) return false;
            if (take('e')) {
                f.variadic = true;
                continue;
            }
            std::size_t index = 0;
            std::size_t times = 1;
            const repeat r = grammar.back_reference(index, times);
            if (r == repeat::bad) return false;
            if (r == repeat::taken) {
                if (index >= seen.size()) return false;
                for (std::size_t n = 0; n < times; ++n) {
                    f.params.push_back(seen[index]);
                    seen.push_back(seen[index]);
                }
                continue;
            }
            int param = 0;
            if (!grammar.type(param)) return false;
            // "(v)": no parameters.
            if (pool_[param].kind == type_kind::basic && pool_[param].text == "void" && f.params.empty() &&
                at_list_end()) {
                continue;
            }
            f.params.push_back(param);
            seen.push_back(param);
        }
        if (!nested) return true;
        if (!take(end)) return false;
        int result = 0;
        if (!grammar.type(result)) return false;
        f.inner = result;
        return true;
    }

    // The declared function: its parameters to the end of the name, then
    // written around `name`; empty if the name does not end there or
    // would be too long.
    std::string declare_function(std::string qualifiers, const std::string& name) {
        type_node f{type_kind::function, std::move(qualifiers), -1, {}, false};
        if (!parameters(f, false) || at_ != in_.size()) return {};
        const int id = pool_.add(std::move(f));
        std::string text = pool_.declare(id, name);
        if (text.size() > longest_demangled) return {};
        return text;
    }

    // The steps of a type: entered (one level deeper), and the nodes that
    // end one, each leaving that level.
    bool enter_type() { return ++depth_ <= deepest_type && at_ < in_.size(); }
    // A pointer or reference written `text`; a const or volatile of the
    // pointer itself (`cv`, each word followed by a space) stands after it.
    bool pointer_type(int& id, std::string text, const std::string& cv) {
        if (!cv.empty()) text += " " + cv.substr(0, cv.size() - 1);
        int pointee = 0;
        if (!static_cast<Grammar&>(*this).type(pointee)) return false;
        id = pool_.add({type_kind::pointer, std::move(text), pointee, {}, false});
        --depth_;
        return true;
    }
    bool function_type(int& id) {
        type_node f{type_kind::function, {}, -1, {}, false};
        if (!parameters(f, true)) return false;
        id = pool_.add(std::move(f));
        --depth_;
        return true;
    }
    bool array_type(int& id, std::string dims) {
        int element = 0;
        if (!static_cast<Grammar&>(*this).type(element)) return false;
        id = pool_.add({type_kind::array, std::move(dims), element, {}, false});
        --depth_;
        return true;
    }
    bool basic_type(int& id, std::string text) {
        id = pool_.add({type_kind::basic, std::move(text), -1, {}, false});
        --depth_;
        return true;
    }

    std::string_view in_;
    std::size_t at_ = 0;
    type_pool pool_;

private:
    int depth_ = 0;
};

}  // namespace modpeek::demangling
