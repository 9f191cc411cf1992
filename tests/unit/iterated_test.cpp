// Iterated data nested as deep as a 64 KB record allows, with a repeat of 2 or
// more at every level, so that each level opens a line of its own and closes
// with a ")" line of its own: the whole nesting is followed, level by level,
// without exhausting the stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/run.hpp"
#include "fixture.hpp"
#include "output/writer.hpp"
#include "harness.hpp"

using namespace modpeek;
using modpeek::testing::list_fixture;
using modpeek::testing::listing;

namespace {


// The listing title and the lines of THEADR "x" and of the LIDATA header and
// summary line, which every fixture below shares.
std::string listing_head(std::size_t file_size, const std::string& header, const std::string& offset) {
    return "\xF0\xF0 Object module listing of TEST.OBJ (" + std::to_string(file_size) +
           " bytes) \xF0\xF0\nTHEADR:  Type 80, Offset 0000\n         Name x\n" + header +
           "\n         , offset " + offset + "\n";
}

std::string repeated(const std::string& line, std::size_t times) {
    std::string s;
    for (std::size_t k = 0; k < times; ++k) s += line;
    return s;
}

// Each case: the fixture, the record's header line and offset field, and the
// line that opens each of `levels` levels around the innermost block's line.
struct depth_case {
    const char* what;
    const char* fixture;
    const char* header;
    const char* offset;
    const char* level_line;
    std::size_t levels;
    const char* inner_line;
};

}  // namespace

TEST(IteratedBlocks, RecordsOfMaximumDepth) {
    const depth_case cases[] = {
        // Each level: repeat 2, block count 1 (4 bytes); 16381 of them and
        // the innermost block of 7 bytes fill a body of 65534 bytes, length
        // word 0xFFFF.
        {"16-bit LIDATA", "THEADR \"x\"\nLIDATA i:0 w:0000 16381*d:00010002 w:0003 w:0000 02 41 42\n",
         "LIDATA:  Type A2, Offset 0006", "0000", "         0002 dup (\n", 16381, "         0003 dup (41 42)\n"},
        // Each level is repeat 0x00010001 (4 bytes) and block count 1, the
        // three words 0001 0001 0001; 10920 levels and the innermost block of
        // 9 bytes fill the body of 65534 bytes.
        {"LIDA32", "THEADR \"x\"\nLIDA32 i:0 d:00000000 32760*w:0001 d:00000002 w:0000 02 41 42\n",
         "LIDA32:  Type A3, Offset 0006", "00000000", "         00010001 dup (\n", 10920,
         "         00000002 dup (41 42)\n"},
    };
    for (const depth_case& c : cases) {
        SCOPED_TRACE(c.what);
        listing r = list_fixture(c.fixture);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        std::string want = listing_head(6 + 65538, c.header, c.offset) + repeated(c.level_line, c.levels) +
                           c.inner_line + repeated("         )\n", c.levels);
        EXPECT_TRUE(r.out == want) << "output of " << r.out.size() << " bytes, expected " << want.size();
    }
}
