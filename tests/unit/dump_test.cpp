// Layout of the generic record dump.
#include <gtest/gtest.h>

#include "driver/options.hpp"
#include "harness.hpp"
#include "output/format.hpp"
#include "records/dump.hpp"

using namespace modpeek;
using modpeek::testing::body_fixture;

namespace {

std::vector<std::uint8_t> bytes_from(std::uint8_t first, std::size_t n) {
    std::vector<std::uint8_t> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(static_cast<std::uint8_t>(first + i));
    return v;
}

std::string dump(std::vector<std::uint8_t> body, std::uint16_t start) {
    body_fixture f(std::move(body));
    dump_record_hex(start);
    EXPECT_TRUE(body_consumed());
    EXPECT_TRUE(dumped_flag);
    return f.output();
}

}  // namespace

// Each case: the body, the address of its first byte, and the whole dump.
struct dump_case {
    const char* what;
    std::vector<std::uint8_t> body;
    std::uint16_t start;
    std::string want;
};

TEST(Dump, Layout) {
    const dump_case cases[] = {
        {"letters A to T from address 0", bytes_from('A', 20), 0,
         "    0000:41 42 43 44 45 46 47 48-49 4A 4B 4C 4D 4E 4F 50 \xF0 ABCDEFGHIJKLMNOP\n"
         "    0010:51 52 53 54                                     \xF0 QRST\n"},
        {"eight bytes end with the dash", bytes_from('a', 8), 0,
         "    0000:61 62 63 64 65 66 67 68-                        \xF0 abcdefgh\n"},
        {"starting address inside a line", bytes_from('a', 5), 0x0123,
         "    0123:         61 62 63 64 65-                        \xF0    abcde\n"},
        {"addresses wrap at 64K", bytes_from(0x41, 20), 0xFFF8,
         "    FFF8:                        41 42 43 44 45 46 47 48 \xF0         ABCDEFGH\n"
         "    0000:49 4A 4B 4C 4D 4E 4F 50-51 52 53 54             \xF0 IJKLMNOPQRST\n"},
        {"control bytes show as dots", {0x00, 0x1F, 0x80, 0x9F, 0x20, 0x7F, 0xA0, 0xFF}, 0,
         "    0000:00 1F 80 9F 20 7F A0 FF-                        \xF0 .... \x7F\xA0\xFF\n"},
        {"a full line of control bytes, as a whole line is built apart",
         {0x00, 0x1F, 0x20, 0x7E, 0x7F, 0x80, 0x9F, 0xA0, 0xFF, 0x41, 0x0A, 0x0D, 0x1B, 0x9B, 0xE9, 0xF0}, 0,
         "    0000:00 1F 20 7E 7F 80 9F A0-FF 41 0A 0D 1B 9B E9 F0 \xF0 .. ~\x7F..\xA0\xFF\x41...."
         "\xE9\xF0\n"},
        {"an empty body writes nothing but counts as dumped", {}, 0, ""},
    };
    for (const dump_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dump(c.body, c.start), c.want);
    }
}

TEST(Dump, FullLineIs76CharactersAndAnEighteenthByteStartsAnotherLine) {
    std::string one = dump(bytes_from(0x30, 16), 0);
    EXPECT_EQ(one.size(), 76u);
    std::string two = dump(bytes_from(0x30, 17), 0);
    EXPECT_EQ(two.substr(76), "    0010:40                                              \xF0 @\n");
}

TEST(Dump, QuietModeHidesTheDumpUnlessForcedForItsFirstLine) {
    body_fixture f(bytes_from('A', 20));
    set_option_flag('w');
    force_flag = true;
    dump_record_hex(0);
    EXPECT_EQ(f.output(), "    0000:41 42 43 44 45 46 47 48-49 4A 4B 4C 4D 4E 4F 50 \xF0 ABCDEFGHIJKLMNOP\n");
}

// On a terminal 0x7F shows as "." too, in whole lines and in partial ones.
TEST(Dump, TerminalShowsDeleteAsADot) {
    std::vector<std::uint8_t> body(20, 0x7F);
    body[0] = 0x41;
    body_fixture f(body);
    terminal_safe = true;
    dump_record_hex(0);
    EXPECT_EQ(f.output(),
              "    0000:41 7F 7F 7F 7F 7F 7F 7F-7F 7F 7F 7F 7F 7F 7F 7F \xF0 A...............\n"
              "    0010:7F 7F 7F 7F                                     \xF0 ....\n");
}
