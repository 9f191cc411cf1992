// The field readers, the hex appenders, OMF index decoding, and the reads in
// place of the rest of the body, of counted names and of the image.
#include <gtest/gtest.h>

#include <span>
#include <string_view>
#include <vector>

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
        // The same from a span of bytes, after a byte that is no part of it;
        // cut by the span's end, it decodes to nothing and leaves `at` put.
        std::vector<std::uint8_t> text = {0xAA};
        text.insert(text.end(), c.bytes.begin(), c.bytes.end());
        std::size_t at = 1;
        std::uint16_t value = 0;
        EXPECT_TRUE(decode_index(text, at, value));
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(at, 1u + c.consumed);
        at = 1;
        value = 0xBEEF;
        EXPECT_FALSE(decode_index(std::span(text).first(c.consumed), at, value));
        EXPECT_EQ(at, 1u);
        EXPECT_EQ(value, 0xBEEF);
    }
}

// A counted name's bytes: every one its length counts, a NUL among them,
// as far as the block that holds it goes.
TEST(Readers, NameBytesTakeTheWholeCountedNameInsideItsBlock) {
    const std::vector<std::uint8_t> block = {0x04, 'a', 0x00, 'b', 'c', 0x09, 'x', 'y'};
    const name_ref whole = measure_name(block.data(), block.size());
    EXPECT_EQ(name_text(whole), std::string_view("a\0bc", 4));
    EXPECT_EQ(whole.shown, 1);
    const name_ref cut = measure_name(block.data() + 5, 3);
    EXPECT_EQ(name_text(cut), "xy");
    EXPECT_TRUE(name_bytes(measure_name(block.data(), 0)).empty());
    EXPECT_TRUE(name_bytes(name_ref{}).empty());
    EXPECT_TRUE(name_text(empty_name()).empty());
}

TEST(Readers, RestNamesAndShortReadsAtTheBodysEndAndPastIt) {
    // A body of five bytes, its checksum byte (0xEE) and a next record's bytes.
    const std::vector<std::uint8_t> image = {0x02, 'X', 'Y', 0x05, 'Q', 0xEE, 0x01, 'Z'};
    constexpr std::uint32_t body_end = 5;
    constexpr int shared_empty = -1;
    struct {
        std::uint32_t pos;
        std::size_t rest;          // body_rest().size()
        int body_name;             // where name_at_cursor(body) starts, or the shared empty name
        std::uint32_t body_avail;  // and how far it reaches
        int image_name;            // the same for name_at_cursor(image)
        std::uint32_t image_avail;
        std::uint32_t after_mark;  // the position after mark_short_read()
    } cases[] = {
        {0, 5, 0, 5, 0, 8, 0},                        // inside: nothing is marked
        {3, 2, 3, 2, 3, 5, 3},                        // a name cut by the body's end
        {5, 0, shared_empty, 1, 5, 3, 6},             // at the end: marking moves it beyond
        {6, 0, shared_empty, 1, 6, 2, 6},             // past the end: it stays past
        {8, 0, shared_empty, 1, shared_empty, 1, 8},  // at the image's end
        {9, 0, shared_empty, 1, shared_empty, 1, 9},  // beyond the image
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pos);
        body_fixture f(image);
        cursor = {c.pos, body_end};
        EXPECT_EQ(body_rest().size(), c.rest);
        if (c.rest > 0) {
            EXPECT_EQ(body_rest().data(), file_image.data() + c.pos);
        }
        const std::uint8_t* empty = empty_name().bytes;
        name_ref in_body = name_at_cursor(name_bound::body);
        EXPECT_EQ(in_body.bytes, c.body_name == shared_empty ? empty : file_image.data() + c.body_name);
        EXPECT_EQ(in_body.available, c.body_avail);
        name_ref in_image = name_at_cursor(name_bound::image);
        EXPECT_EQ(in_image.bytes, c.image_name == shared_empty ? empty : file_image.data() + c.image_name);
        EXPECT_EQ(in_image.available, c.image_avail);
        EXPECT_EQ(cursor.pos, c.pos);  // none of them reads
        mark_short_read();
        EXPECT_EQ(cursor.pos, c.after_mark);
        EXPECT_EQ(ran_past_body(), c.after_mark > body_end);
        settle_at_end();
        EXPECT_TRUE(body_consumed());
    }
}

TEST(Readers, TakeBytesStopsAtTheBodysEndAndNeverMovesBack) {
    const std::vector<std::uint8_t> image = {1, 2, 3, 4, 5, 0xEE};
    struct {
        std::uint32_t pos;
        std::uint32_t asked;
        std::vector<std::uint8_t> taken;
        std::uint32_t pos_after;
    } cases[] = {
        {0, 2, {1, 2}, 2}, {3, 16, {4, 5}, 5}, {5, 16, {}, 5}, {7, 16, {}, 7}, {2, 0, {}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pos);
        body_fixture f(image);
        cursor = {c.pos, 5};
        std::span<const std::uint8_t> taken = take_bytes(c.asked);
        EXPECT_EQ(std::vector<std::uint8_t>(taken.begin(), taken.end()), c.taken);
        EXPECT_EQ(cursor.pos, c.pos_after);
    }
}

TEST(Readers, ImageReadersStopAtTheImagesEnd) {
    body_fixture f({0x11, 0x22, 0x33});
    EXPECT_EQ(image_byte(2), 0x33);
    EXPECT_EQ(image_byte(3), 0);
    EXPECT_EQ(image_bytes(1, 5).size(), 2u);
    EXPECT_EQ(image_bytes(1, 5).data(), file_image.data() + 1);
    EXPECT_TRUE(image_bytes(3, 1).empty());
    EXPECT_TRUE(image_bytes(7, 1).empty());
}
