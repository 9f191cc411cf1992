// The C++ declarations that the demanglers of Watcom, Borland and IBM names
// build: a tree of types (basic, pointer or reference, array, function),
// written out in C's declarator syntax around the declared name.
#pragma once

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

}  // namespace modpeek::demangling
