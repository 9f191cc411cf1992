// Layout of the generic record dump.
#include <gtest/gtest.h>

#include "driver/dump.hpp"
#include "driver/options.hpp"
#include "harness.hpp"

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

TEST(Dump, LettersAToTFromAddressZero) {
    EXPECT_EQ(dump(bytes_from('A', 20), 0),
              "    0000:41 42 43 44 45 46 47 48-49 4A 4B 4C 4D 4E 4F 50 \xF0 ABCDEFGHIJKLMNOP\n"
              "    0010:51 52 53 54                                     \xF0 QRST\n");
}

TEST(Dump, FullLineIs76CharactersAndAnEighteenthByteStartsAnotherLine) {
    std::string one = dump(bytes_from(0x30, 16), 0);
    EXPECT_EQ(one.size(), 76u);
    std::string two = dump(bytes_from(0x30, 17), 0);
    EXPECT_EQ(two.substr(76), "    0010:40                                              \xF0 @\n");
}

TEST(Dump, EightBytesEndWithTheDash) {
    EXPECT_EQ(dump(bytes_from('a', 8), 0), "    0000:61 62 63 64 65 66 67 68-                        \xF0 abcdefgh\n");
}

TEST(Dump, StartingAddressInsideALine) {
    EXPECT_EQ(dump(bytes_from('a', 5), 0x0123),
              "    0123:         61 62 63 64 65-                        \xF0    abcde\n");
}

TEST(Dump, AddressesWrapAt64K) {
    std::string out = dump(bytes_from(0x41, 20), 0xFFF8);
    EXPECT_EQ(out,
              "    FFF8:                        41 42 43 44 45 46 47 48 \xF0         ABCDEFGH\n"
              "    0000:49 4A 4B 4C 4D 4E 4F 50-51 52 53 54             \xF0 IJKLMNOPQRST\n");
}

TEST(Dump, ControlBytesShowAsDots) {
    EXPECT_EQ(dump({0x00, 0x1F, 0x80, 0x9F, 0x20, 0x7F, 0xA0, 0xFF}, 0),
              "    0000:00 1F 80 9F 20 7F A0 FF-                        \xF0 .... \x7F\xA0\xFF\n");
}

TEST(Dump, EmptyBodyWritesNothingButCountsAsDumped) { EXPECT_EQ(dump({}, 0), ""); }

TEST(Dump, QuietModeHidesTheDumpUnlessForcedForItsFirstLine) {
    body_fixture f(bytes_from('A', 20));
    set_option_flag('w');
    force_flag = true;
    dump_record_hex(0);
    EXPECT_EQ(f.output(), "    0000:41 42 43 44 45 46 47 48-49 4A 4B 4C 4D 4E 4F 50 \xF0 ABCDEFGHIJKLMNOP\n");
}
