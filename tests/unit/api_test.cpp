// The library's reading (include/modpeek/modpeek.hpp) of fixtures whose
// modules, segments, publics and externals the fixture text states: the
// values, the names' place in the caller's buffer, the diagnostics of
// damaged files, and calls one after another that share nothing.
#include <gtest/gtest.h>

#include <modpeek/modpeek.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "harness.hpp"

namespace modpeek {
namespace {

using api::external_kind;
using testing::compiled;

const std::string hello = R"(THEADR "hello.asm"
LNAMES "" "DGROUP" "_TEXT" "CODE" "_DATA" "DATA"
SEGDEF 48 w:000F i:3 i:4 i:1
SEGDEF 75 w:0010 i:5 i:6 i:1
GRPDEF i:2 FF i:2
EXTDEF "_exit" i:0 "_puts" i:0
PUBDEF i:0 i:1 "_main" w:0000 i:0 "_loop" w:000C i:0
PUBDEF i:1 i:2 "msg" w:0004 i:0
PUBDEF i:0 i:0 w:B800 "screen" w:0010 i:0
MODEND 00
)";

bool inside(std::string_view name, const std::vector<std::uint8_t>& buffer) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(name.data());
    return p >= buffer.data() && p + name.size() <= buffer.data() + buffer.size();
}

TEST(Api, AnObjectModuleItsSegmentsPublicsAndExternals) {
    const std::vector<std::uint8_t> image = compiled(hello);
    const api::file_contents c = api::read_buffer(image, "HELLO.OBJ");
    EXPECT_EQ(c.status, 0);
    EXPECT_FALSE(c.library);
    EXPECT_TRUE(c.diagnostics.empty());
    ASSERT_EQ(c.modules.size(), 1u);
    const api::module& m = c.modules[0];
    EXPECT_EQ(m.number, 1u);
    EXPECT_EQ(m.offset, 0u);
    EXPECT_EQ(m.name, "hello.asm");

    ASSERT_EQ(m.segments.size(), 2u);
    EXPECT_EQ(m.segments[0].name, "_TEXT");
    EXPECT_EQ(m.segments[0].class_name, "CODE");
    EXPECT_EQ(m.segments[0].group, "");
    EXPECT_EQ(m.segments[0].length, 0x0Fu);
    EXPECT_EQ(m.segments[0].alignment, 2u);  // 48: word, public
    EXPECT_EQ(m.segments[0].combination, 2u);
    EXPECT_FALSE(m.segments[0].use32);
    EXPECT_EQ(m.segments[1].name, "_DATA");
    EXPECT_EQ(m.segments[1].group, "DGROUP");
    EXPECT_EQ(m.segments[1].alignment, 3u);  // 75: paragraph, stack, P
    EXPECT_EQ(m.segments[1].combination, 5u);
    EXPECT_TRUE(m.segments[1].use32);

    ASSERT_EQ(m.publics.size(), 4u);
    EXPECT_EQ(m.publics[0].name, "_main");
    EXPECT_EQ(m.publics[0].segment_index, 1u);
    EXPECT_EQ(m.publics[0].segment, "_TEXT");
    EXPECT_EQ(m.publics[0].group_index, 0u);
    EXPECT_EQ(m.publics[1].name, "_loop");
    EXPECT_EQ(m.publics[1].offset, 0x0Cu);
    EXPECT_EQ(m.publics[2].name, "msg");
    EXPECT_EQ(m.publics[2].segment, "_DATA");
    EXPECT_EQ(m.publics[2].group, "DGROUP");
    EXPECT_EQ(m.publics[2].offset, 4u);
    EXPECT_EQ(m.publics[3].name, "screen");
    EXPECT_EQ(m.publics[3].segment_index, 0u);
    EXPECT_EQ(m.publics[3].frame, 0xB800u);
    EXPECT_EQ(m.publics[3].offset, 0x10u);
    for (const api::public_symbol& p : m.publics) EXPECT_FALSE(p.local);

    ASSERT_EQ(m.externals.size(), 2u);
    EXPECT_EQ(m.externals[0].name, "_exit");
    EXPECT_EQ(m.externals[0].number, 1u);
    EXPECT_EQ(m.externals[1].name, "_puts");
    EXPECT_EQ(m.externals[1].number, 2u);
    EXPECT_EQ(m.externals[1].kind, external_kind::external);

    // Every name is a view into the caller's buffer.
    EXPECT_TRUE(inside(m.name, image));
    for (const api::segment& s : m.segments) EXPECT_TRUE(inside(s.name, image) && inside(s.class_name, image));
    EXPECT_TRUE(inside(m.segments[1].group, image));
    for (const api::public_symbol& p : m.publics) EXPECT_TRUE(inside(p.name, image));
    for (const api::external_symbol& e : m.externals) EXPECT_TRUE(inside(e.name, image));
}

TEST(Api, ALibrarysModulesLocalFormsAndCommunals) {
    const std::vector<std::uint8_t> image = compiled(R"(@library
@module
THEADR "one.c"
LNAMES "" "_TEXT" "CODE"
SEGDEF 48 w:0010 i:2 i:3 i:1
LPUBDEF i:0 i:1 "_hidden" w:0002 i:0
LEXTDEF "_near" i:0
COMDEF "_buf" i:0 62 20
MODEND 00
@module
THEADR "two.c"
EXTDEF "_y" i:0
LCOMDEF "_tmp" i:0 62 04
MODEND 00
)");
    const api::file_contents c = api::read_buffer(image, "TWO.LIB");
    EXPECT_EQ(c.status, 0);
    EXPECT_TRUE(c.library);
    ASSERT_EQ(c.modules.size(), 2u);
    const api::module& one = c.modules[0];
    const api::module& two = c.modules[1];
    EXPECT_EQ(one.name, "one.c");
    EXPECT_EQ(two.name, "two.c");
    EXPECT_EQ(two.number, 2u);
    // Each module starts on a page of 16 bytes, at its THEADR.
    for (const api::module& m : c.modules) {
        EXPECT_EQ(m.offset % 16, 0u);
        ASSERT_LT(m.offset, image.size());
        EXPECT_EQ(image[m.offset], 0x80);
    }
    EXPECT_LT(one.offset, two.offset);

    ASSERT_EQ(one.publics.size(), 1u);
    EXPECT_TRUE(one.publics[0].local);
    EXPECT_EQ(one.publics[0].name, "_hidden");
    ASSERT_EQ(one.externals.size(), 2u);
    EXPECT_EQ(one.externals[0].name, "_near");
    EXPECT_EQ(one.externals[0].kind, external_kind::local_external);
    EXPECT_EQ(one.externals[1].name, "_buf");
    EXPECT_EQ(one.externals[1].kind, external_kind::communal);
    // Each module numbers its externals from 1.
    ASSERT_EQ(two.externals.size(), 2u);
    EXPECT_EQ(two.externals[0].number, 1u);
    EXPECT_EQ(two.externals[0].kind, external_kind::external);
    EXPECT_EQ(two.externals[1].name, "_tmp");
    EXPECT_EQ(two.externals[1].kind, external_kind::local_communal);
    EXPECT_TRUE(two.segments.empty());
}

TEST(Api, DamagedFilesGiveDiagnostics) {
    struct damage {
        const char* what;
        std::string text;
        api::diagnostic::severity level;
        std::string message;
        int status;
    };
    const damage cases[] = {
        {"a wrong checksum", "THEADR \"a.c\"\nEXTDEF \"_x\" i:0 sum:01\nMODEND 00\n", api::diagnostic::severity::warning,
         "the checksum is not 0", 1},
        // The fields of the cut MODEND do not fill its body either: read on
        // past it, as --symbols reads on.
        {"a record cut by the end", "THEADR \"a.c\"\nEXTDEF \"_x\" i:0\nraw 8A 09 00 00\n",
         api::diagnostic::severity::warning, "the length word is too large", 3},
        {"no OMF", "raw 4C 01 00 00\n", api::diagnostic::severity::error, "a COFF object file, not OMF", 255},
    };
    for (const damage& d : cases) {
        SCOPED_TRACE(d.what);
        const std::vector<std::uint8_t> image = compiled(d.text);
        const api::file_contents c = api::read_buffer(image, "BAD.OBJ");
        EXPECT_EQ(c.status, d.status);
        ASSERT_FALSE(c.diagnostics.empty());
        EXPECT_EQ(c.diagnostics[0].level, d.level);
        EXPECT_EQ(c.diagnostics[0].message, d.message);
        EXPECT_EQ(c.diagnostics[0].line.rfind("modpeek: BAD.OBJ: ", 0), 0u) << c.diagnostics[0].line;
    }
    const api::file_contents empty = api::read_buffer({}, "EMPTY.OBJ");
    EXPECT_EQ(empty.status, 255);
    EXPECT_TRUE(empty.modules.empty());
    ASSERT_EQ(empty.diagnostics.size(), 1u);
    EXPECT_EQ(empty.diagnostics[0].message, "an empty file");
}

TEST(Api, CallsOneAfterAnotherShareNothing) {
    // Another file, whose segments, group and externals take the tables'
    // first entries, then the first file again: it reads as it did the
    // first time.
    const std::vector<std::uint8_t> image = compiled(hello);
    const api::file_contents first = api::read_buffer(image);
    const std::vector<std::uint8_t> other = compiled(R"(THEADR "b.c"
LNAMES "" "G" "S1" "S2" "C"
SEGDEF 48 w:0001 i:3 i:5 i:1
SEGDEF 48 w:0001 i:4 i:5 i:1
GRPDEF i:2 FF i:1 FF i:2
@repeat 3 EXTDEF "_e" i:0
MODEND 00
)");
    const api::file_contents between = api::read_buffer(other);
    ASSERT_EQ(between.modules.size(), 1u);
    ASSERT_EQ(between.modules[0].externals.size(), 3u);
    EXPECT_EQ(between.modules[0].externals[2].number, 3u);
    EXPECT_EQ(between.modules[0].segments[0].group, "G");
    const api::file_contents again = api::read_buffer(image);
    ASSERT_EQ(again.modules.size(), 1u);
    EXPECT_EQ(again.status, 0);
    ASSERT_EQ(again.modules[0].externals.size(), first.modules[0].externals.size());
    EXPECT_EQ(again.modules[0].externals[0].number, 1u);
    ASSERT_EQ(again.modules[0].segments.size(), 2u);
    EXPECT_EQ(again.modules[0].segments[1].group, "DGROUP");
    EXPECT_EQ(again.modules[0].publics.size(), first.modules[0].publics.size());
}

}  // namespace
}  // namespace modpeek
