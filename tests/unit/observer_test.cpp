// The record observer: the handlers of the public-name records notify a
// registered observer of each public that the module defines, told apart from
// the local forms by the type byte of the record's context.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "harness.hpp"
#include "records/defs/tables.hpp"
#include "records/handlers.hpp"
#include "records/observer.hpp"

using namespace modpeek;
using modpeek::testing::body_fixture;

namespace {

struct heard_public {
    std::string name;
    public_kind kind;
    bool operator==(const heard_public&) const = default;
};

class recording_observer final : public record_observer {
public:
    std::vector<heard_public> heard;
    void on_public(name_ref name, public_kind kind) override {
        heard.push_back({std::string(reinterpret_cast<const char*>(name.bytes + 1), name_text_size(name)), kind});
    }
};

// Registers a recording observer for the life of the test case.
struct registered {
    recording_observer observer;
    registered() { add_observer(observer); }
    ~registered() { remove_observer(observer); }
    registered(const registered&) = delete;
    registered& operator=(const registered&) = delete;
};

// A PUBDEF body with no group or segment (a frame word follows) and the
// publics A and B, each at offset 0 with type index 0.
const std::vector<std::uint8_t> two_publics = {0x00, 0x00, 0x00, 0x00, 1, 'A', 0, 0, 0, 1, 'B', 0, 0, 0};

// A COMDEF body: the near communal _c of length 0x10.
const std::vector<std::uint8_t> one_communal = {2, '_', 'c', 0x00, 0x62, 0x10};

struct observer_case {
    const char* what;
    void (*handler)(const record_context&);
    std::uint8_t type;
    const std::vector<std::uint8_t>* body;
    std::vector<heard_public> expected;
};

}  // namespace

TEST(RecordObserver, HearsThePublicsOfTheModuleNotTheLocalOnes) {
    const std::vector<observer_case> cases = {
        {"PUBDEF", handle_pubdef, 0x90, &two_publics, {{"A", public_kind::entered}, {"B", public_kind::entered}}},
        {"LPUBDEF", handle_pubdef, 0xB6, &two_publics, {}},
        {"COMDEF", handle_comdef, 0xB0, &one_communal, {{"_c", public_kind::communal}}},
        {"LCOMDEF", handle_comdef, 0xB8, &one_communal, {}},
    };
    for (const observer_case& c : cases) {
        SCOPED_TRACE(c.what);
        body_fixture f(*c.body);
        registered listening;
        c.handler({.type = c.type});
        EXPECT_TRUE(body_consumed());
        EXPECT_EQ(listening.observer.heard, c.expected);
    }
}
