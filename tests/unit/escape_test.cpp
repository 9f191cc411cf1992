// The escapes of the text views: a name's control bytes (C0, DEL, C1) as
// \xNN and a backslash doubled, so that a line holds one fact and nothing
// reaches a terminal raw; a file's name keeps its well-formed UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "output/format.hpp"
#include "output/line_buffer.hpp"

using namespace modpeek;

namespace {

std::string escaped_name(std::string_view bytes, bool utf8_terminal = false) {
    terminal_utf8 = utf8_terminal;
    line_buffer line;
    append_escaped_text(line, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    terminal_utf8 = false;
    return std::string(line.view());
}

std::string escaped_file(std::string_view bytes) {
    line_buffer line;
    append_escaped_file_name(line, bytes);
    return std::string(line.view());
}

TEST(Escape, NameBytes) {
    const struct {
        std::string_view in;
        std::string_view out;
    } cases[] = {
        {"plain_NAME$1", "plain_NAME$1"},
        {std::string_view("a\0b", 3), "a\\x00b"},
        {"\x1b[2J\x07ok", "\\x1B[2J\\x07ok"},
        {"line\nbreak\r", "line\\x0Abreak\\x0D"},
        {"\x7F\x80\x85\x9B\x9F", "\\x7F\\x80\\x85\\x9B\\x9F"},
        // 0xA0-0xFF are no control codes: they stand.
        {"\xA0\xE9\xFF", "\xA0\xE9\xFF"},
        {"C:\\DOS\\X.C", "C:\\\\DOS\\\\X.C"},
        {"\\x41", "\\\\x41"},
    };
    for (const auto& c : cases) EXPECT_EQ(escaped_name(c.in), c.out);
    // On a UTF-8 terminal the bytes 0xA0-0xFF are code page 437's
    // characters, as in the listing; the control bytes are escaped still.
    EXPECT_EQ(escaped_name("\xE9\x9B", true), "\xCE\x98\\x9B");
}

TEST(Escape, FileNames) {
    EXPECT_EQ(escaped_file("prog.obj"), "prog.obj");
    EXPECT_EQ(escaped_file("\x1b]0;title\x07.obj"), "\\x1B]0;title\\x07.obj");
    // UTF-8 whose bytes fall in 0x80-0x9F stands: "Ärger", "€", "ā".
    EXPECT_EQ(escaped_file("\xC3\x84rger \xE2\x82\xAC \xC4\x81.obj"), "\xC3\x84rger \xE2\x82\xAC \xC4\x81.obj");
    // The C1 controls in UTF-8 (U+009B), and lone or cut bytes 0x80-0x9F.
    EXPECT_EQ(escaped_file("a\xC2\x9B" "b"), "a\\xC2\\x9Bb");
    EXPECT_EQ(escaped_file("a\x9B" "b\xE2\x82"), "a\\x9Bb\xE2\\x82");
    // Overlong and surrogate-free forms only: E0 80 80 is no character.
    EXPECT_EQ(escaped_file("\xE0\x80\x80"), "\xE0\\x80\\x80");
    EXPECT_EQ(escaped_file("dir\\name"), "dir\\\\name");
}

}  // namespace
