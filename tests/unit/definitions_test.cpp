// Definition records run in-process where a golden file would need a
// thousand lines to reach the state: numbers of four digits, and the type
// table filled up by communals.
#include <gtest/gtest.h>

#include "harness.hpp"
#include "records/defs/tables.hpp"
#include "records/handlers.hpp"

using namespace modpeek;
using modpeek::testing::body_fixture;

TEST(Lnames, NameNumberOneThousandFillsItsFourColumns) {
    body_fixture f({1, 'X', 1, 'Y'});
    i_namdef = 999;
    handle_lnames({});
    EXPECT_EQ(f.output(), "         1000: Name X\n         1001: Name Y\n");
    EXPECT_EQ(i_namdef, 1001);
}

TEST(Comdef, TheCommunalThatFillsTheTypeTableIsStoredAndShown) {
    body_fixture f({2, '_', 'c', 0x00, 0x62, 0x10});
    typdef_table.count = 1023;
    handle_comdef({});
    EXPECT_EQ(f.output(), "            1: Name _c Flags 62 (NEAR) Length 0010\n");
    EXPECT_EQ(typdef_table.count, 1024);
    EXPECT_EQ(name_length(typdef_table.entries[1023]), 0);  // its type index byte, 0
}

TEST(Comdef, TheCommunalBeyondAFullTypeTableEndsTheRun) {
    body_fixture f({2, '_', 'c', 0x00, 0x62, 0x10});
    typdef_table.count = 1024;
    try {
        handle_comdef({});
        FAIL() << "the run went on";
    } catch (const run_stopped& stop) {
        EXPECT_EQ(stop.status, 255);
    }
    EXPECT_EQ(f.output(), "");
    EXPECT_EQ(captured_errors, "\aFatal error: exceeded maximum typdef count\n\a");
    EXPECT_EQ(typdef_table.count, 1024);
}
