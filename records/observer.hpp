// The record observer: what the handlers tell a consumer above records/ about
// the facts they read, so that no handler needs to know who listens. A
// consumer registers itself for as long as it wants to hear (the library
// listing, while it walks one module, gathers the module's publics); the
// handlers just notify, and nothing happens while no observer is registered.
#pragma once

#include <cstdint>

#include "input/cursor.hpp"

namespace modpeek {

// The kinds of public a module's records give.
enum class public_kind : std::uint8_t {
    entered,   // PUBDEF, PUBD32, ALIAS, import definition: must be in a library's dictionary
    comdat,    // a COMDAT's public name: may be in the dictionary
    communal,  // a COMDEF's communal: may be in the dictionary (several librarians enter none)
};

class record_observer {
public:
    // A public name that the module defines, where it stands: the counted
    // name at the cursor, cut at the end of its record's body, or one from a
    // definition table (the COMDAT's LNAMES name).
    virtual void on_public(name_ref name, public_kind kind) = 0;

protected:
    record_observer() = default;
    record_observer(const record_observer&) = default;
    record_observer& operator=(const record_observer&) = default;
    ~record_observer() = default;
};

// The observer registered, or none. Set by the consumer, read by notify_*.
inline record_observer* registered_observer = nullptr;

// Called by the handlers of PUBDEF and PUBD32, COMDEF, COMDAT, ALIAS and the
// import definitions of COMENT for each public name they read: the name in
// hand, or the counted name at the cursor (measured only when an observer
// listens).
inline void notify_public(name_ref name, public_kind kind) {
    if (registered_observer != nullptr) registered_observer->on_public(name, kind);
}
inline void notify_public_at_cursor(public_kind kind) {
    if (registered_observer != nullptr) registered_observer->on_public(name_at_cursor(name_bound::body), kind);
}

}  // namespace modpeek
