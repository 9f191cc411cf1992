// The block table at its limit: BLKDEF stores the 1024th block, DEBSYM names
// it, and the 1025th BLKDEF stops the run once its base line is written.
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


bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// 1023 unnamed blocks, then block 1024 named "last".
const std::string full_table =
    "THEADR \"x\"\n"
    "@repeat 1023 BLKDEF i:0 i:0 w:0000 \"\" w:0000 w:0000 00\n"
    "BLKDEF i:0 i:0 w:0000 \"last\" w:0000 w:0000 00 i:0\n";

}  // namespace

TEST(BlockTable, TheThousandTwentyFourthBlockIsStoredAndNamed) {
    listing r = list_fixture(full_table + "DEBSYM 02 i:400\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(ends_with(r.out, "         Name last, offset 0000, length 0000\n         Not a procedure\n"
                                 "DEBSYM:  Type 7E, Offset 380B\n         Location Block last\n"))
        << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
}

TEST(BlockTable, TheThousandTwentyFifthBlockStopsAfterItsBaseLine) {
    listing r = list_fixture(full_table + "BLKDEF i:0 i:0 w:0001 \"over\" w:0000 w:0000 00 i:0\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "\aFatal error: exceeded maximum block count\n\a");
    EXPECT_TRUE(ends_with(r.out, "         Not a procedure\nBLKDEF:  Type 7A, Offset 380B\n         Frame 0001\n"))
        << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
}
