// The field readers, the hex appenders and OMF index decoding.
#include <gtest/gtest.h>

#include "harness.hpp"
#include "records/defs/tables.hpp"

using namespace modpeek;
using modpeek::testing::body_fixture;

TEST(Readers, LittleEndianFieldsMoveTheCursorAndLowerTheCount) {
    body_fixture f({0x34, 0x12, 0x56, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x0A});
    EXPECT_EQ(read_word(), 0x1234);
    EXPECT_EQ(remaining_count(), 8);
    EXPECT_EQ(read_triple(), 0x123456u);
    EXPECT_EQ(read_dword(), 0x12345678u);
    EXPECT_EQ(read_byte(), 0x0A);
    EXPECT_TRUE(body_consumed());
}

TEST(Readers, AppendersFormatUpperCaseHexOfTheFieldWidth) {
    body_fixture f({0x0A, 0x0A, 0x00, 0x56, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE, 0x20, 0x00, 0x00, 0x00, 0x05});
    line_buffer line;
    EXPECT_EQ(append_byte_hex(line, "b="), 0x0A);
    append_word_hex(line, " w=");
    append_triple_hex(line, " t=");
    append_dword_hex(line, " d=");
    append_public_value(line, " v=");
    EXPECT_EQ(line.view(), "b=0A w=000A t=123456 d=DEADBEEF v=0500000020");
}

TEST(Readers, AFieldPastTheBodyReadsZeroesAndWrapsTheCount) {
    // The byte after the body (here the checksum byte, 0xEE) is never read.
    std::vector<std::uint8_t> image = {0x7F, 0xEE};
    body_fixture f(image);
    cursor.end = 1;
    EXPECT_EQ(read_word(), 0x007F);
    EXPECT_EQ(remaining_count(), 0xFFFF);
    EXPECT_FALSE(body_left());
    EXPECT_FALSE(body_consumed());
    EXPECT_EQ(read_dword(), 0u);
}

TEST(Readers, OmfIndexTakesOneOrTwoBytes) {
    struct {
        std::vector<std::uint8_t> bytes;
        std::uint16_t value;
        std::uint16_t consumed;
    } cases[] = {
        {{0x05}, 5, 1}, {{0x80, 0x05}, 5, 2}, {{0x81, 0x00}, 256, 2}, {{0xFF, 0xFF}, 0x7FFF, 2}, {{0x7F}, 0x7F, 1},
    };
    for (const auto& c : cases) {
        body_fixture f(c.bytes);
        EXPECT_EQ(read_index(), c.value);
        EXPECT_EQ(cursor.pos, c.consumed);
    }
}
