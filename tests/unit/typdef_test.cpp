// TYPDEF numbering past 0xFF, where the type's own number has three digits
// while the pre-filled name of its entry keeps two.
#include <gtest/gtest.h>

#include "harness.hpp"
#include "records/defs/tables.hpp"
#include "records/handlers.hpp"

using namespace modpeek;
using modpeek::testing::body_fixture;

TEST(Typdef, Type0x100ShowsThreeDigitsAndItsPrefilledNameTwo) {
    // No name, the leading byte, then a Typdef leaf naming type index 257
    // (the two-byte index 81 01): the type itself, as entry 256.
    body_fixture f({0x00, 0x00, 0x83, 0x81, 0x01});
    typdef_table.count = 0x100;
    handle_typdef({});
    EXPECT_EQ(typdef_table.count, 0x101);
    EXPECT_TRUE(body_consumed());
    EXPECT_EQ(f.output(),
              "         100:  Typdef 10\n"
              "    0000:83 81 01                                        \xF0 ...\n");
}

TEST(Typdef, NamedTypeTakesItsEntryWithinTheRecord) {
    // The name's length byte says 9 but the body holds 3 characters: the stored
    // name never reaches beyond the record.
    body_fixture f({0x09, 'A', 'B', 'C'});
    f.bytes.push_back(0x7A);  // a byte after the body (the record's checksum)
    file_image = f.bytes;
    cursor.end = 4;
    handle_typdef({});
    line_buffer shown;
    append_name_text(shown, table_name(typdef_table, 1));
    EXPECT_EQ(shown.view(), "ABC");
}
